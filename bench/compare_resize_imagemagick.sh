#!/usr/bin/env bash
# Compares our resizing with ImageMagick's box scaling (`convert -scale`, the
# nearest equivalent of our block averaging) on the same 4000 x 3000 picture in
# the same run, to 48 x 48 and to 1728 x 2289, and prints the ratios
# ours / ImageMagick (below 1 means we are faster).
#
#   bench/compare_resize_imagemagick.sh           3 runs of each
#   bench/compare_resize_imagemagick.sh --short   1 run of each (for CI)
#
# ImageMagick reads the picture from its own memory-mapped cache format (MPC)
# on a memory file system and writes to null:, so neither decoding nor disks
# count; its time for the scaling alone is its time with -scale minus its
# time for the same command without it. It runs single-threaded, like ours
# (MAGICK_THREAD_LIMIT=1); its multi-threaded times are printed for reference.
# ImageMagick is installed when missing (Debian package imagemagick).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
RUNS=3
[[ "${1:-}" == "--short" ]] && RUNS=1

CONVERT=/usr/bin/convert
if ! [[ -x $CONVERT ]] || ! $CONVERT -version 2>/dev/null | grep -q ImageMagick; then
  echo "installing imagemagick" >&2
  if [[ $(id -u) == 0 ]]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq imagemagick >/dev/null
fi

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELV_BENCH=ON >/dev/null
fi
ninja -C "$BUILD_DIR" image_resize_bench >"$BUILD_DIR/image_resize_bench.log" 2>&1 || {
  cat "$BUILD_DIR/image_resize_bench.log" >&2; exit 1; }
BENCH="$BUILD_DIR/bench/image_resize_bench"

if [[ -w /dev/shm ]]; then WHERE=/dev/shm; else WHERE=/tmp; fi
WORK=$(mktemp -d "$WHERE/resize_compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

"$BENCH" --write-ppm="$WORK/in.ppm"
$CONVERT "$WORK/in.ppm" "$WORK/in.mpc"
"$BENCH" --benchmark_repetitions="$RUNS" --benchmark_report_aggregates_only=false \
  --benchmark_format=json --benchmark_out="$WORK/ours.json" --benchmark_out_format=json \
  >/dev/null 2>"$WORK/bench.err" || { cat "$WORK/bench.err" >&2; exit 1; }

python3 - "$WORK" "$CONVERT" "$RUNS" <<'PY'
import json, os, subprocess, sys, time

work, convert, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
mpc = os.path.join(work, "in.mpc")

def best(args, threads):
    env = dict(os.environ, MAGICK_THREAD_LIMIT=str(threads))
    t_best = None
    for _ in range(runs + 1):  # the first run warms the caches
        t = time.perf_counter()
        subprocess.run([convert, mpc] + args + ["null:"], check=True, env=env)
        t = time.perf_counter() - t
        t_best = t if t_best is None else min(t_best, t)
    return t_best

ours = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    if b.get("run_type", "iteration") == "iteration":
        name = b["name"].split("/")[0]
        t = b["real_time"] / 1000.0  # ms
        ours[name] = min(ours.get(name, t), t)

cases = [("48 x 48", "BM_ResizeTo48", "48x48!", 1.0),
         ("1728 x 2289", "BM_ResizeTo1728x2289", "1728x2289!", 1.5)]
print("resize of a 4000 x 3000 RGB picture; ImageMagick: convert -scale (box), best of %d" % runs)

for threads in (1, os.cpu_count() or 1):
    base = best([], threads)
    for label, ours_name, geometry, goal in cases:
        whole = best(["-scale", geometry], threads)
        scale_only = max(whole - base, 1e-6)
        mine = ours[ours_name]
        ratio = mine / scale_only
        line = ("to %-12s ours %8.2f ms   ImageMagick (%d thread%s) %8.2f ms scaling, %8.2f ms whole"
                "   ratio ours/IM %.3f (whole command %.3f)" %
                (label, mine * 1e3, threads, "" if threads == 1 else "s", scale_only * 1e3,
                 whole * 1e3, ratio, mine / whole))
        if threads == 1:
            line += "   goal %.1fx: %s" % (goal, "met" if ratio <= goal else "NOT met")

        print(line)
# A benchmark reports; it does not fail on a time.
PY
