#!/usr/bin/env bash
# Builds every fuzz target with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of its own (default build/fuzz), and the targets named after the folder (those built
# only by name, such as fuzz_webclientcommands). Uses PEXI_JOBS parallel jobs when set.
# PEXI_FUZZ_OPTIMIZE=-O0 compiles in a third of the time (the test suite's short runs); longer runs want
# the default.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source/build/fuzz}
shift || true
jobs=${PEXI_JOBS:-$(nproc)}
flags="${PEXI_FUZZ_OPTIMIZE:--O1} -gline-tables-only"
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$flags" -DCMAKE_C_FLAGS_DEBUG="$flags" \
  -DPEXI_FUZZ=ON -DPEXI_BUILD_TESTS=OFF -DPEXI_BUILD_BENCH=OFF -DPEXI_UNITY=ON >/dev/null
cmake --build "$build" -j "$jobs" --target pexi_fuzz "$@"
