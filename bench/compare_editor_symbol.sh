#!/usr/bin/env bash
# A JPEG photo (4:2:0, quality 90) turned into a 48 x 48 symbol as the
# editor's drop of several files does it, against djpeg decoding the whole
# file (to /dev/null) and vipsthumbnail making a 48 x 48 centre crop, at
# 1000 x 750, 2000 x 1500, 4000 x 3000 and 8000 x 6000, in one run, on one
# thread (VIPS_CONCURRENCY=1). Times are CPU time (user + system).
#
#   bench/compare_editor_symbol.sh           5 runs of each, the best counts
#   bench/compare_editor_symbol.sh --short   2 runs of each (for CI)
#
# Reported per size:
# - per picture inside one process: ours through the drop's function, and the
#   whole-picture path it replaced (Google Benchmark, best repetition);
#   vipsthumbnail given 8 copies of the photo in one process, less one copy,
#   divided by 7; djpeg has no such mode and counts as a whole process;
# - as a whole process for one picture (start-up included);
# - peak memory (maximum resident set) of each process, and ours above a
#   process that starts the same way and reads nothing.
# The programs (and GNU time, which measures them) are installed by
# bench/editor_symbol_setup.sh.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
RUNS=5
[[ "${1:-}" == "--short" ]] && RUNS=2

"$ROOT/bench/editor_symbol_setup.sh"

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELV_BENCH=ON >/dev/null
fi
ninja -C "$BUILD_DIR" ${JOBS:+-j"$JOBS"} editor_symbol_bench >"$BUILD_DIR/editor_symbol_bench.log" 2>&1 || {
  cat "$BUILD_DIR/editor_symbol_bench.log" >&2; exit 1; }
BENCH="$BUILD_DIR/bench/editor_symbol_bench"

if [[ -w /dev/shm ]]; then WHERE=/dev/shm; else WHERE=/tmp; fi
WORK=$(mktemp -d "$WHERE/symbol_compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK" "$BENCH" "$(command -v djpeg)" "$(command -v vipsthumbnail)" "$RUNS" <<'PY'
import json, os, subprocess, sys

work, bench, djpeg, vips, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
gnu_time = "/usr/bin/time"
env = dict(os.environ, VIPS_CONCURRENCY="1", OMP_NUM_THREADS="1")

def run(cmd):
    """CPU seconds (user + system) and peak resident kB of one process. The
    program runs under GNU time, which reports its peak: a direct child of this
    Python process would report at least Python's own resident size, which a
    fork carries over. The CPU time comes from wait4 on GNU time, which counts
    the program it waited for, in microseconds (GNU time prints hundredths)."""
    report = os.path.join(work, "time.txt")
    p = subprocess.Popen([gnu_time, "-f", "%M", "-o", report] + cmd, env=env, stdout=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit("failed: %s" % " ".join(cmd))
    return ru.ru_utime + ru.ru_stime, int(open(report).read().split()[-1])

def best(cmd):
    times, peak = [], 0
    for _ in range(runs + 1):  # the first run warms the caches
        t, m = run(cmd)
        times.append(t)
        peak = max(peak, m)
    return min(times[1:]), peak

def per_picture(name, photo):
    out = os.path.join(work, name + ".json")
    subprocess.run([bench, "--jpeg=" + photo, "--benchmark_filter=^" + name + "$",
                    "--benchmark_repetitions=%d" % runs, "--benchmark_format=json",
                    "--benchmark_out=" + out, "--benchmark_out_format=json"],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    rows = [b for b in json.load(open(out))["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
    return min(b["cpu_time"] for b in rows) / 1e3  # ms -> s

ms = lambda s: s * 1e3
mb = lambda kb: kb / 1024.0
idle_t, idle_m = best([bench, "--idle"])
print("JPEG photo (4:2:0, q90) to a 48 x 48 symbol; CPU time, best of %d, one thread" % runs)
print("peak memory of a process that starts as ours and reads nothing: %.1f MB" % mb(idle_m))
summary = []
for w, h in [(1000, 750), (2000, 1500), (4000, 3000), (8000, 6000)]:
    photo = os.path.join(work, "photo_%dx%d.jpg" % (w, h))
    subprocess.run([bench, "--write-jpeg=" + photo, "--size=%dx%d" % (w, h)], check=True)
    ours = per_picture("BM_DropToSymbol", photo)
    whole = per_picture("BM_DropToSymbolWhole", photo)
    once_t, once_m = best([bench, "--once", "--jpeg=" + photo, "--out=" + os.path.join(work, "ours.ppm")])
    oncew_t, oncew_m = best([bench, "--once-whole", "--jpeg=" + photo, "--out=" + os.path.join(work, "whole.ppm")])
    dj_t, dj_m = best([djpeg, "-outfile", os.devnull, photo])
    v1_t, v1_m = best([vips, photo, "-s", "48x48", "-m", "centre", "-o", os.path.join(work, "v_%s.ppm")])
    copies = []
    for i in range(8):
        c = os.path.join(work, "copy%d_%dx%d.jpg" % (i, w, h))
        os.link(photo, c)
        copies.append(c)
    v8_t, _ = best([vips] + copies + ["-s", "48x48", "-m", "centre", "-o", os.path.join(work, "v_%s.ppm")])
    for c in copies:
        os.remove(c)
    vips_pp = max(v8_t - v1_t, 0.0) / 7
    print("\n%d x %d" % (w, h))
    print("  per picture in one process: ours %7.1f ms   whole-picture path %7.1f ms   vipsthumbnail %7.1f ms"
          % (ms(ours), ms(whole), ms(vips_pp)))
    print("  whole process, one picture: ours %7.1f ms   whole-picture path %7.1f ms   vipsthumbnail %7.1f ms"
          "   djpeg %7.1f ms" % (ms(once_t), ms(oncew_t), ms(v1_t), ms(dj_t)))
    print("  peak memory:                ours %7.1f MB   whole-picture path %7.1f MB   vipsthumbnail %7.1f MB"
          "   djpeg %7.1f MB" % (mb(once_m), mb(oncew_m), mb(v1_m), mb(dj_m)))
    print("  ours above the idle process: %.1f MB (whole-picture path %.1f MB)"
          % (mb(once_m - idle_m), mb(oncew_m - idle_m)))
    print("  ratios: ours per picture / djpeg %.2f (goal <= 1.0)   / vipsthumbnail per picture %.2f"
          "   / whole-picture path %.2f" % (ours / dj_t, ours / vips_pp if vips_pp > 0 else float("nan"),
                                            ours / whole))
    summary.append((w, h, ours / dj_t, ours / vips_pp if vips_pp > 0 else float("nan"), mb(once_m - idle_m)))
w, h, r_dj, r_vips, extra = summary[-1]
print("\ngoals at %d x %d: per picture <= 1.0 x djpeg: %.2f %s; <= 1.0 x vipsthumbnail: %.2f %s; "
      "extra peak memory < 16 MB: %.1f MB %s"
      % (w, h, r_dj, "met" if r_dj <= 1.0 else "NOT met", r_vips, "met" if r_vips <= 1.0 else "NOT met",
         extra, "met" if extra < 16 else "NOT met"))
print("per picture <= 1.0 x djpeg at every size: %s" % ("met" if all(s[2] <= 1.0 for s in summary) else "NOT met"))
# A benchmark reports; it does not fail on a time.
PY
