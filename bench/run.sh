#!/usr/bin/env bash
# Builds (release) and runs every benchmark; each prints its figures and ratios.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
export VELMORA_BUILD_DIR="${VELMORA_BENCH_BUILD_DIR:-$top/build-bench}"
export VELMORA_BUILD_TYPE=Release
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
status=0
for b in "$VELMORA_BUILD_DIR"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
