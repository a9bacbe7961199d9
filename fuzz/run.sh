#!/usr/bin/env bash
# Runs one fuzz target: fuzz/run.sh <build folder> <target> <seconds> [libFuzzer options...]
# New inputs go to <build folder>/fuzz/work/<target>, crashes to <build folder>/fuzz/artifacts/;
# the committed seeds in fuzz/corpus/<target> are read, never written.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=$1 target=$2 seconds=$3
shift 3
binary="$build/fuzz/fuzz_$target"
work="$build/fuzz/work/$target"
artifacts="$build/fuzz/artifacts"
mkdir -p "$work" "$artifacts"
options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1
  -artifact_prefix="$artifacts/$target-")
if [ -f "$source/fuzz/$target.dict" ]; then options+=(-dict="$source/fuzz/$target.dict"); fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$build/fuzz/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$binary" "${options[@]}" "$@" "$work" "$source/fuzz/corpus/$target"
