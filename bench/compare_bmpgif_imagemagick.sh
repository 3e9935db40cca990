#!/usr/bin/env bash
# Compares our BMP codec and GIF reader (and the GIF writer on giflib) with
# ImageMagick's `convert` on the same files in the same run: a 4000 x 3000
# 24-bit BMP and a 1000 x 1000 GIF of 252 colours, on a memory file system
# (/dev/shm, else /tmp). `convert in.bmp out.bmp` reads and writes, so it is
# set against our read plus our write of the same file; `convert in X null:`
# (read only) is printed beside our read for reference. Prints the times and
# the ratios ours/convert (the goal is at most 2).
#
#   bench/compare_bmpgif_imagemagick.sh            full sizes
#   bench/compare_bmpgif_imagemagick.sh --short    1000 x 750 and 500 x 500 (CI)
#
# Installs imagemagick when `convert` is missing. BUILD_DIR (default
# build-bench beside this folder's parent) is configured as a Release build and
# the benchmark built when needed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
TARGET=image_bmpgif_bench
if [[ "${1:-}" == "--short" ]]; then
  export SELV_BENCH_SHORT=1
fi

if ! command -v convert >/dev/null; then
  echo "installing imagemagick for the comparison" >&2
  if [[ $(id -u) -eq 0 ]]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get install -y -qq imagemagick >/dev/null
fi

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELV_BENCH=ON >/dev/null
fi
if ! ninja -C "$BUILD_DIR" "$TARGET" >"$BUILD_DIR/$TARGET.log" 2>&1; then
  cat "$BUILD_DIR/$TARGET.log" >&2
  exit 1
fi
BENCH="$BUILD_DIR/bench/$TARGET"

if [[ -z "${SELV_BENCH_DIR:-}" ]]; then
  if [[ -w /dev/shm ]]; then SELV_BENCH_DIR=/dev/shm; else SELV_BENCH_DIR=/tmp; fi
fi
WORK="$(mktemp -d "$SELV_BENCH_DIR/compare_bmpgif.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# The benchmark leaves its input files (bench.bmp, bench.gif) in WORK.
SELV_BENCH_DIR="$WORK" "$BENCH" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$WORK/ours.json" --benchmark_out_format=json \
  >/dev/null 2>"$WORK/bench.err" || { cat "$WORK/bench.err" >&2; exit 1; }

python3 - "$WORK" <<'PY'
import json, os, subprocess, sys, time

work = sys.argv[1]
ours = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        ours[b["run_name"].split("/")[0]] = b["real_time"] * scale

def best_of(args, runs=3):
    best = None
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(args, check=True)
        t = time.perf_counter() - t
        best = t if best is None else min(best, t)
    return best

def size_of(path):
    out = subprocess.run(["identify", "-format", "%wx%h", path], check=True,
                         capture_output=True, text=True).stdout
    return out.strip()

print(f"ImageMagick: {subprocess.run(['convert', '-version'], capture_output=True, text=True).stdout.splitlines()[0]}")
print(f"files in {os.path.dirname(work)}")
print(f"{'':22}{'ours ms':>10}{'convert ms':>12}{'ours/convert':>14}")
worst = 0.0
for fmt, read, write in (("bmp", "BM_ReadBmp", "BM_WriteBmp"), ("gif", "BM_ReadGif", "BM_WriteGif")):
    src = os.path.join(work, f"bench.{fmt}")
    dst = os.path.join(work, f"convert_out.{fmt}")
    both = best_of(["convert", src, dst])
    read_only = best_of(["convert", src, "null:"])
    total = ours[read] + ours[write]
    label = f"{fmt.upper()} {size_of(src)}"
    print(label)
    print(f"{'  read + write':22}{total * 1e3:10.1f}{both * 1e3:12.1f}{total / both:14.2f}")
    print(f"{'  read (null: output)':22}{ours[read] * 1e3:10.1f}{read_only * 1e3:12.1f}{ours[read] / read_only:14.2f}")
    print(f"{'  write alone':22}{ours[write] * 1e3:10.1f}{'':>12}{'':>14}")
    worst = max(worst, total / both)
print(f"largest read + write ratio: {worst:.2f} (goal: at most 2)")
PY
