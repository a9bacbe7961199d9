#!/usr/bin/env bash
# Runs one fuzz target: fuzz/run.sh [--smoke] <build folder> <target> <seconds> [libFuzzer options...]
# New inputs go to <build folder>/fuzz/work/<target>, crashes to <build folder>/fuzz/artifacts/;
# the committed seeds in fuzz/corpus/<target> are read, never written.
# --smoke is the test suite's short run: it starts from a copy of the seeds in a temporary folder,
# removed afterwards, so repeated runs do not grow a corpus; only a crash is kept.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
smoke=0
if [ "${1:-}" = --smoke ]; then
  smoke=1
  shift
fi
build=$1 target=$2 seconds=$3
shift 3
binary="$build/fuzz/fuzz_$target"
artifacts="$build/fuzz/artifacts"
if [ ! -x "$binary" ]; then
  echo "no $binary: build the targets with fuzz/build.sh $build" >&2
  exit 1
fi
mkdir -p "$artifacts"
options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1
  -artifact_prefix="$artifacts/$target-")
if [ -f "$source/fuzz/$target.dict" ]; then options+=(-dict="$source/fuzz/$target.dict"); fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$build/fuzz/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ $smoke = 0 ]; then
  work="$build/fuzz/work/$target"
  mkdir -p "$work"
  exec "$binary" "${options[@]}" "$@" "$work" "$source/fuzz/corpus/$target"
fi
temp=$(mktemp -d "${TMPDIR:-/tmp}/pexi-fuzz-$target-XXXXXX")
trap 'rm -rf "$temp"' EXIT
cp -R "$source/fuzz/corpus/$target" "$temp/corpus"
chmod -R u+w "$temp/corpus"
"$binary" "${options[@]}" "$@" "$temp/corpus"
