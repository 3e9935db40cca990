#!/usr/bin/env bash
# The programs bench/compare_editor_symbol.sh compares the editor's drop with:
# djpeg (a whole JPEG decode) and vipsthumbnail (a thumbnail made while
# decoding at a reduced scale). Debian packages libjpeg-turbo-progs and
# libvips-tools, and GNU time (package time) to measure CPU time and peak memory;
# installed when missing, quiet when both are there.
set -euo pipefail
need=()
command -v djpeg >/dev/null || need+=(libjpeg-turbo-progs)
command -v vipsthumbnail >/dev/null || need+=(libvips-tools)
[[ -x /usr/bin/time ]] || need+=(time)
if (( ${#need[@]} )); then
  echo "installing ${need[*]}" >&2
  if [[ $(id -u) == 0 ]]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
