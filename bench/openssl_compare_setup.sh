# Shared set-up of the comparison scripts against `openssl enc`; sourced, not run.
#   prepare_comparison TARGET DEFAULT_MIB [--short]
# Chooses the size (SELV_BENCH_MIB, 8 MiB with --short or SELV_BENCH_SHORT, else
# DEFAULT_MIB) and the folder (SELV_BENCH_DIR, else /dev/shm, else /tmp), builds
# TARGET in a Release build (BUILD_DIR, default build-bench) and makes a scratch
# folder removed on exit. Sets ROOT, BUILD_DIR, MIB, BENCH and WORK.

prepare_comparison() {
  local target=$1 default_mib=$2
  ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"

  if [[ "${3:-}" == "--short" ]]; then
    export SELV_BENCH_SHORT=1
  fi
  if [[ -n "${SELV_BENCH_MIB:-}" ]]; then
    MIB="$SELV_BENCH_MIB"
  elif [[ -n "${SELV_BENCH_SHORT:-}" && "${SELV_BENCH_SHORT}" != 0 ]]; then
    MIB=8
  else
    MIB=$default_mib
  fi
  export SELV_BENCH_MIB="$MIB"

  if [[ -z "${SELV_BENCH_DIR:-}" ]]; then
    if [[ -w /dev/shm ]]; then SELV_BENCH_DIR=/dev/shm; else SELV_BENCH_DIR=/tmp; fi
  fi
  export SELV_BENCH_DIR

  command -v openssl >/dev/null || { echo "openssl command not found" >&2; exit 1; }

  if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELV_BENCH=ON >/dev/null
  fi
  if ! ninja -C "$BUILD_DIR" "$target" >"$BUILD_DIR/$target.log" 2>&1; then
    cat "$BUILD_DIR/$target.log" >&2
    exit 1
  fi
  BENCH="$BUILD_DIR/bench/$target"

  WORK="$(mktemp -d "$SELV_BENCH_DIR/compare_$target.XXXXXX")"
  trap 'rm -rf "$WORK"' EXIT
}
