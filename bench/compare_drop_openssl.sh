#!/usr/bin/env bash
# Compares the file manager's drop path (encrypting a dropped file into the
# shown folder) and its decryption (DecryptFileTo into the temporary folder)
# with `openssl enc -aes-256-cbc` on the same file, on the same machine, in the
# same run. Files live on a memory file system (/dev/shm, else /tmp). Prints
# the throughputs (best of three runs each) and the ratios ours/openssl.
#
#   bench/compare_drop_openssl.sh          512 MiB
#   bench/compare_drop_openssl.sh --short  8 MiB (for CI); SELV_BENCH_MIB=N sets N MiB
#
# BUILD_DIR (default build-bench beside this folder's parent) is configured as a
# Release build and the benchmark built when needed.
set -euo pipefail

. "$(dirname "$0")/openssl_compare_setup.sh"
prepare_comparison drop_bench 512 "${1:-}"

"$BENCH" --benchmark_repetitions=3 --benchmark_format=json \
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
with open(plain, "rb") as a, open(dec, "rb") as b:
    if a.read() != b.read():
        sys.exit("openssl round trip failed")

# Best of the repetitions, as for openssl.
ours = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    if b.get("run_type") == "iteration" and "error_occurred" not in b:
        name = b["run_name"].split("/")[0]
        ours[name] = max(ours.get(name, 0), b["bytes_per_second"])
if "BM_DropEncrypt" not in ours or "BM_DecryptFileTo" not in ours:
    sys.exit("benchmark failed: " + json.dumps(ours))

M = 1e6
print(f"AES-256-CBC, {mib} MiB, files in {where}")
print(f"{'':10}{'ours MB/s':>12}{'openssl MB/s':>15}{'ours/openssl':>15}")
for name, o, s in (("encrypt", ours["BM_DropEncrypt"], ssl_enc), ("decrypt", ours["BM_DecryptFileTo"], ssl_dec)):
    print(f"{name:10}{o / M:12.0f}{s / M:15.0f}{o / s:15.2f}")
PY
