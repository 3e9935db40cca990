#!/usr/bin/env bash
# Compares the image library's readers and writers with ImageMagick's convert
# (and libjpeg-turbo's djpeg for JPEG reading) on the same files in the same
# run. The files are a 4000 x 3000 synthetic photograph written by our own
# writers as JPEG (quality 90), PNG (true colour) and BMP (24 bits) on a memory
# file system (/dev/shm, else /tmp).
#
#   ours (read + write)  against  convert in.X out.X   (same format, quality 90 for JPEG)
#   ours (PNG read + write) against convert -quality 95 (zlib level 9, as ours)
#   ours (read alone)    against  djpeg -outfile out.ppm in.jpg
#   ours (read alone)    against  convert in.X out.ppm (for reference: reading plus a raw write)
#
# convert runs with one thread (MAGICK_THREAD_LIMIT=1), as our code does.
# Each external command is timed best of 3 (wall and user + system CPU time);
# ours is the median of 3 runs of bench/image_codecs_bench. Prints the times
# and the ratios ours / reference (below 1 means ours is faster).
#
#   bench/compare_codecs_imagemagick.sh           4000 x 3000
#   bench/compare_codecs_imagemagick.sh --short   1000 x 750 (for CI)
#
# Installs the Debian packages imagemagick and libjpeg-turbo-progs when convert
# or djpeg is missing. BUILD_DIR (default build-bench) is configured as a
# Release build and the benchmark built when needed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
if [[ "${1:-}" == "--short" ]]; then export SELV_BENCH_SHORT=1; fi

# The real convert program of the imagemagick package, when it is there.
CONVERT="${CONVERT:-}"
if [[ -z "$CONVERT" ]]; then
  if [[ -x /usr/bin/convert ]]; then CONVERT=/usr/bin/convert; else CONVERT="$(command -v convert || true)"; fi
fi
missing=()
[[ -n "$CONVERT" ]] || missing+=(imagemagick)
command -v djpeg >/dev/null || missing+=(libjpeg-turbo-progs)
if ((${#missing[@]})); then
  echo "installing ${missing[*]}" >&2
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
  [[ -n "$CONVERT" ]] || CONVERT=/usr/bin/convert
fi
DJPEG="$(command -v djpeg)"

if [[ -z "${SELV_BENCH_DIR:-}" ]]; then
  if [[ -w /dev/shm ]]; then SELV_BENCH_DIR=/dev/shm; else SELV_BENCH_DIR=/tmp; fi
fi
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELV_BENCH=ON >/dev/null
fi
if ! ninja -C "$BUILD_DIR" image_codecs_bench >"$BUILD_DIR/image_codecs_bench.log" 2>&1; then
  cat "$BUILD_DIR/image_codecs_bench.log" >&2
  exit 1
fi
BENCH="$BUILD_DIR/bench/image_codecs_bench"
WORK="$(mktemp -d "$SELV_BENCH_DIR/compare_codecs.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
export SELV_BENCH_DIR="$WORK"

"$BENCH" --make-inputs "$WORK"
"$BENCH" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$WORK/ours.json" --benchmark_out_format=json >/dev/null 2>"$WORK/bench.err" || {
  cat "$WORK/bench.err" >&2; exit 1; }

MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 python3 - "$WORK" "$CONVERT" "$DJPEG" <<'PY'
import json, os, resource, subprocess, sys, time

work, convert, djpeg = sys.argv[1], sys.argv[2], sys.argv[3]

def best_of(args, runs=3):
    """Best wall time and best CPU time (user + system) of a command."""
    wall = cpu = None
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        t = time.perf_counter() - t
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        c = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        wall = t if wall is None else min(wall, t)
        cpu = c if cpu is None else min(cpu, c)
    return wall, cpu

ours = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        ours[b["run_name"]] = (b["real_time"] * unit, b["cpu_time"] * unit)

src = {f: os.path.join(work, "codecs_bench_input." + f) for f in ("jpg", "png", "bmp")}
out = lambda name: os.path.join(work, name)
rows = []
for f in ("jpg", "png", "bmp"):
    args = [convert, src[f]] + (["-quality", "90"] if f == "jpg" else []) + [out("convert_out." + f)]
    rows.append((f"{f}: read + write vs convert {f} -> {f}", ours[f"BM_ReadWrite/{f}"], best_of(args)))
# Our PNG writer compresses at zlib level 9 with adaptive row filters; convert's
# default is level 7. "-quality 95" asks convert for the same level and filters.
rows.append(("png: read + write vs convert -quality 95 (level 9)", ours["BM_ReadWrite/png"],
             best_of([convert, src["png"], "-quality", "95", out("convert_out9.png")])))
rows.append(("jpg: read vs djpeg -> ppm", ours["BM_Read/jpg"],
             best_of([djpeg, "-outfile", out("djpeg.ppm"), src["jpg"]])))
for f in ("jpg", "png", "bmp"):
    rows.append((f"{f}: read vs convert {f} -> ppm (reference)", ours[f"BM_Read/{f}"],
                 best_of([convert, src[f], out("convert_read.ppm")])))

size = os.popen(f"{convert} -format '%wx%h' {src['jpg']} info:").read().strip()
print(f"Image codecs, {size} pixels, files in {os.path.dirname(work)}; convert single-threaded")
print("wall: elapsed time; cpu: user + system time (steadier on a busy machine)")
print(f"{'':48}{'ours ms':>9}{'ref ms':>9}{'ratio':>7}{'ours cpu':>10}{'ref cpu':>9}{'ratio':>7}")
for name, o, r in rows:
    print(f"{name:48}{o[0] * 1e3:9.0f}{r[0] * 1e3:9.0f}{o[0] / r[0]:7.2f}"
          f"{o[1] * 1e3:10.0f}{r[1] * 1e3:9.0f}{o[1] / r[1]:7.2f}")
for f in ("jpg", "png", "bmp"):
    print(f"  ours alone: read {f} {ours[f'BM_Read/{f}'][0] * 1e3:.0f} ms, "
          f"write {f} {ours[f'BM_Write/{f}'][0] * 1e3:.0f} ms (wall)")
PY
