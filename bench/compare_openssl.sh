#!/usr/bin/env bash
# Compares the encrypted file streams with `openssl enc -aes-256-cbc` on the same
# machine in the same run: both read a plaintext file and write the encrypted
# file (and back) on a memory file system (/dev/shm, else /tmp), so neither is
# held up by a disk. Prints both throughputs and the ratios ours/openssl.
#
#   bench/compare_openssl.sh            256 MiB
#   bench/compare_openssl.sh --short    8 MiB (for CI); SELV_BENCH_MIB=N sets N MiB
#
# BUILD_DIR (default build-bench beside this folder's parent) is configured as a
# Release build and the benchmark built when needed.
set -euo pipefail

. "$(dirname "$0")/openssl_compare_setup.sh"
prepare_comparison aes_stream_bench 256 "${1:-}"

"$BENCH" --benchmark_filter='BM_(Encrypt|Decrypt)(File|Memory)' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json \
  --benchmark_out="$WORK/ours.json" --benchmark_out_format=json >/dev/null 2>"$WORK/bench.err" || {
  cat "$WORK/bench.err" >&2; exit 1; }

python3 - "$WORK" "$MIB" "$SELV_BENCH_DIR" <<'PY'
import json, os, subprocess, sys, time

work, mib, where = sys.argv[1], int(sys.argv[2]), sys.argv[3]
size = mib << 20
key = "102132435465768798a9bacbdcedfe0f1e2d3c4b5a69788796a5b4c3d2e1f001"
iv = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
plain, enc, dec = (os.path.join(work, n) for n in ("plain", "enc", "dec"))
with open(plain, "wb") as f:
    chunk = os.urandom(1 << 20)
    for _ in range(mib):
        f.write(chunk)

def best_of(args, runs=3):
    best = None
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(args, check=True)
        t = time.perf_counter() - t
        best = t if best is None else min(best, t)
    return size / best

base = ["openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", iv, "-nopad"]
ssl_enc = best_of(base + ["-in", plain, "-out", enc])
ssl_dec = best_of(base + ["-d", "-in", enc, "-out", dec])
if open(plain, "rb").read() != open(dec, "rb").read():
    sys.exit("openssl round trip failed")

ours = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours[b["run_name"].split("/")[0]] = b["bytes_per_second"]
enc_ours, dec_ours = ours["BM_EncryptFile"], ours["BM_DecryptFile"]

# For reference only: the cipher alone, our streams in memory against
# `openssl speed` on 16 KiB buffers (no files on either side).
def ssl_speed(decrypt):
    args = ["openssl", "speed", "-elapsed", "-seconds", "1", "-bytes", "16384", "-evp", "aes-256-cbc"]
    if decrypt:
        args.insert(2, "-decrypt")
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    line = [l for l in out.splitlines() if l.upper().startswith("AES-256-CBC")][-1]
    return float(line.split()[-1].rstrip("k")) * 1000

M = 1e6
print(f"AES-256-CBC, {mib} MiB, files in {where}")
print(f"{'':10}{'ours MB/s':>12}{'openssl MB/s':>15}{'ours/openssl':>15}")
for name, o, s in (("encrypt", enc_ours, ssl_enc), ("decrypt", dec_ours, ssl_dec)):
    print(f"{name:10}{o / M:12.0f}{s / M:15.0f}{o / s:15.2f}")
print("cipher alone, no files (ours in memory, openssl speed):")
for name, o, s in (("encrypt", ours["BM_EncryptMemory"], ssl_speed(False)),
                   ("decrypt", ours["BM_DecryptMemory"], ssl_speed(True))):
    print(f"{name:10}{o / M:12.0f}{s / M:15.0f}{o / s:15.2f}")
PY
