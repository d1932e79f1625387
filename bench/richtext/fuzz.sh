#!/usr/bin/env bash
# Builds the RTF reader's libFuzzer target with clang and runs it for a while.
# Not part of CI or ctest. Usage: bench/richtext/fuzz.sh [seconds] (default 180).
# FUZZ_OUT picks the build and work folder; crashes land in $FUZZ_OUT/artifacts.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
out="${FUZZ_OUT:-$top/build/fuzz-richtext}"
seconds="${1:-180}"
cxx="${CXX_FUZZ:-clang++}"

if ! command -v "$cxx" > /dev/null; then
    echo "fuzz.sh: $cxx not found; install clang to fuzz the RTF reader" >&2
    exit 2
fi
mkdir -p "$out/corpus" "$out/artifacts"

src="$top/src/richtext"
# shellcheck disable=SC2046
"$cxx" -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$top/src" $(pkg-config --cflags Qt6Gui) \
    "$here/fuzz_rtf_reader.cpp" "$src/rtf_reader.cpp" "$src/rtf_writer.cpp" \
    "$src/rtf_codepages.cpp" "$src/rtf_codepages_tables.cpp" \
    $(pkg-config --libs Qt6Gui) -o "$out/fuzz_rtf_reader"

cp -n "$top"/tests/richtext/corpus/*.rtf "$out/corpus/" 2>/dev/null || true
cp -n "$top"/tests/richtext/corpus/*.txt "$out/corpus/" 2>/dev/null || true

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
"$out/fuzz_rtf_reader" "$out/corpus" -dict="$here/rtf.dict" -max_total_time="$seconds" \
    -max_len=65536 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/" -print_final_stats=1
