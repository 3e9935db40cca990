#!/usr/bin/env bash
# Compares the colour quantiser and the filters with ImageMagick's `convert` on
# the same machine in the same run and on the same pixels: the benchmark
# writes its photo-like picture (1024 x 768) and its fax page (1728 x 2289
# gray) as PPM/PGM files, `convert` runs the nearest equivalent operation on
# them, and the script prints both times and the ratio ours/ImageMagick.
#
# ImageMagick's time for an operation is its run with the operation minus its
# run that only reads the file (best of several each), so that neither process
# start-up nor reading counts; its own thread pool is limited to one thread, as
# ours is single-threaded (SELV_IM_THREADS=N changes that).
#
#   bench/compare_quantize_imagemagick.sh           5 runs of each
#   bench/compare_quantize_imagemagick.sh --short   2 runs of each (for CI)
#
# BUILD_DIR (default build-bench beside this folder's parent) is configured as a
# Release build and the benchmark built when needed. ImageMagick is installed
# when `convert` is missing.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
RUNS=5
if [[ "${1:-}" == "--short" || -n "${SELV_BENCH_SHORT:-}" && "${SELV_BENCH_SHORT}" != 0 ]]; then
  RUNS=2
fi

if ! command -v convert >/dev/null; then
  echo "installing imagemagick" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends imagemagick >/dev/null
fi
# The versioned binary when there is one, so that no wrapper sits in the timing.
IM="$(command -v convert-im6.q16 || command -v convert)"

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELV_BENCH=ON >/dev/null
fi
if ! ninja -C "$BUILD_DIR" image_quantize_bench >"$BUILD_DIR/image_quantize_bench.log" 2>&1; then
  cat "$BUILD_DIR/image_quantize_bench.log" >&2
  exit 1
fi
BENCH="$BUILD_DIR/bench/image_quantize_bench"

if [[ -w /dev/shm ]]; then where=/dev/shm; else where=/tmp; fi
WORK="$(mktemp -d "$where/compare_quantize.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

"$BENCH" --write-inputs="$WORK"
"$BENCH" --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$WORK/ours.json" --benchmark_out_format=json \
  >/dev/null 2>"$WORK/bench.err" || { cat "$WORK/bench.err" >&2; exit 1; }

python3 - "$WORK" "$IM" "$RUNS" "${SELV_IM_THREADS:-1}" <<'PY'
import json, os, subprocess, sys, time

work, im, runs, threads = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
photo, fax = os.path.join(work, "photo.ppm"), os.path.join(work, "fax.pgm")
env = dict(os.environ, MAGICK_THREAD_LIMIT=threads, OMP_NUM_THREADS=threads)

def best(args):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run([im, "-limit", "thread", threads] + args, check=True, env=env,
                       stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return min(times)

base = {photo: best([photo, "null:"]), fax: best([fax, "null:"])}

sharpen = "-1,-2,-1,-2,13,-2,-1,-2,-1"
mild = "-0.5,-0.5,-0.5,-0.5,5,-0.5,-0.5,-0.5,-0.5"  # the mild kernel over its divisor 2
# (our benchmark, what it is compared with, input, ImageMagick's operation)
cases = [
    ("BM_QuantizeMedianCutDither", "median cut, 256 colours, diffused", photo,
     ["-dither", "FloydSteinberg", "-colors", "256"]),
    ("BM_QuantizeMedianCut", "median cut, 256 colours", photo,
     ["+dither", "-colors", "256"]),
    ("BM_Sharpen", "3x3 sharpen (convolve)", fax, ["-define", "convolve:scale=1", "-convolve", sharpen]),
    ("BM_SharpenMild", "3x3 mild sharpen (convolve)", fax,
     ["-define", "convolve:scale=1", "-convolve", mild]),
    ("BM_Median3x3", "3x3 median", fax, ["-statistic", "Median", "3x3"]),
    ("BM_SmoothMean", "edge-preserving mean / kuwahara", fax, ["-kuwahara", "2"]),
    ("BM_BinarizeDiffuse", "diffused two levels / FS monochrome", fax,
     ["-dither", "FloydSteinberg", "-monochrome"]),
]

ours = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours[b["run_name"].split("/")[0]] = b["real_time"] / 1e3  # ms -> s

print(f"ImageMagick: {im}, {threads} thread(s); its time = run with the operation - run reading only")
print(f"{'operation':40}{'ours ms':>10}{'IM ms':>10}{'IM+io ms':>10}{'ours/IM':>10}")
for name, label, src, op in cases:
    if name not in ours:
        continue
    try:
        total = best([src] + op + ["null:"])
    except subprocess.CalledProcessError:
        print(f"{label:40}{ours[name] * 1e3:10.1f}{'n/a':>10}")
        continue
    theirs = max(total - base[src], 1e-6)
    print(f"{label:40}{ours[name] * 1e3:10.1f}{theirs * 1e3:10.1f}{total * 1e3:10.1f}"
          f"{ours[name] / theirs:10.2f}")
PY
