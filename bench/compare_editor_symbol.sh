#!/usr/bin/env bash
# Turning a 4000 x 3000 JPEG photo into a 48 x 48 symbol as the editor's drop
# of several files does (read, centred square, resize), against ImageMagick's
# `convert` doing the same (read, centre crop, resize) and against `djpeg`
# decoding the file alone (the floor: nothing can be faster than decoding it),
# in the same run. Prints the ratios ours / theirs (below 1: we are faster).
#
#   bench/compare_editor_symbol.sh           5 runs of each, the best counts
#   bench/compare_editor_symbol.sh --short   2 runs of each (for CI)
#
# The other programs run as whole processes, one picture each. Ours is timed
# two ways: per picture inside a running process, as a drop of several photos
# works in the editor (Google Benchmark, best run), and as a whole process
# for one picture (editor_symbol_bench --once: start-up, the window toolkit's
# libraries and fresh memory for the first picture counted). ImageMagick and
# libjpeg-turbo's tools are installed when missing (Debian packages
# imagemagick and libjpeg-turbo-progs).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
RUNS=5
[[ "${1:-}" == "--short" ]] && RUNS=2

need=()
CONVERT=/usr/bin/convert
if ! [[ -x $CONVERT ]] || ! $CONVERT -version 2>/dev/null | grep -q ImageMagick; then need+=(imagemagick); fi
if ! command -v djpeg >/dev/null; then need+=(libjpeg-turbo-progs); fi
if (( ${#need[@]} )); then
  echo "installing ${need[*]}" >&2
  if [[ $(id -u) == 0 ]]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
DJPEG=$(command -v djpeg)

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELV_BENCH=ON >/dev/null
fi
ninja -C "$BUILD_DIR" editor_symbol_bench >"$BUILD_DIR/editor_symbol_bench.log" 2>&1 || {
  cat "$BUILD_DIR/editor_symbol_bench.log" >&2; exit 1; }
BENCH="$BUILD_DIR/bench/editor_symbol_bench"

if [[ -w /dev/shm ]]; then WHERE=/dev/shm; else WHERE=/tmp; fi
WORK=$(mktemp -d "$WHERE/symbol_compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
"$BENCH" --write-jpeg="$WORK/photo.jpg"

python3 - "$WORK" "$BENCH" "$CONVERT" "$DJPEG" "$RUNS" <<'PY'
import os, subprocess, sys, time

work, bench, convert, djpeg, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
photo = os.path.join(work, "photo.jpg")
env = dict(os.environ, MAGICK_THREAD_LIMIT="1")

def best(cmd):
    t_best = None
    for _ in range(runs + 1):  # the first run warms the caches
        t = time.perf_counter()
        subprocess.run(cmd, check=True, env=env, stdout=subprocess.DEVNULL)
        t = time.perf_counter() - t
        t_best = t if t_best is None else min(t_best, t)
    return t_best

import json
out = os.path.join(work, "ours.json")
subprocess.run([bench, "--jpeg=" + photo, "--benchmark_filter=BM_DropJpegToSymbol",
                "--benchmark_repetitions=%d" % runs, "--benchmark_format=json",
                "--benchmark_out=" + out, "--benchmark_out_format=json"],
               check=True, env=env, stdout=subprocess.DEVNULL)
per_file = min(b["real_time"] for b in json.load(open(out))["benchmarks"]
               if b.get("run_type", "iteration") == "iteration") / 1e3
ours = per_file
cold = best([bench, "--once", "--jpeg=" + photo, "--out=" + os.path.join(work, "ours.ppm")])
im = best([convert, photo, "-gravity", "center", "-crop", "3000x3000+0+0", "+repage",
           "-resize", "48x48!", os.path.join(work, "im.bmp")])
floor = best([djpeg, "-outfile", os.devnull, photo])
print("4000 x 3000 JPEG to a 48 x 48 symbol, best of %d, one thread" % runs)
print("ours per picture in the editor       %8.1f ms" % (ours * 1e3))
print("ImageMagick convert (same steps)     %8.1f ms   ratio ours/IM    %.3f   goal 0.8: %s"
      % (im * 1e3, ours / im, "met" if ours / im <= 0.8 else "NOT met"))
print("djpeg (decoding alone, the floor)    %8.1f ms   ratio ours/djpeg %.3f   goal 1.15: %s"
      % (floor * 1e3, ours / floor, "met" if ours / floor <= 1.15 else "NOT met"))
print("ours as a whole process, one picture %8.1f ms   ratio ours/IM    %.3f   ratio ours/djpeg %.3f"
      % (cold * 1e3, cold / im, cold / floor))
# A benchmark reports; it does not fail on a time.
PY
