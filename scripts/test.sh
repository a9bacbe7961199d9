#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test on a private D-Bus session bus. Extra arguments go to ctest (for example -L core).
# The fuzz targets are also built with clang and libFuzzer in a folder of their own (build/fuzz), and
# the suite runs each for a few seconds (label fuzz); PEXI_FUZZ_SMOKE=0 leaves that out.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=${PEXI_TEST_BUILD_DIR:-build/test}
fuzz_build=$(realpath -m "${PEXI_FUZZ_BUILD_DIR:-build/fuzz}")
smoke=${PEXI_FUZZ_SMOKE:-1}
jobs=${PEXI_JOBS:-$(nproc)}
if [ "$smoke" = 0 ]; then fuzz_build=; fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DPEXI_SANITIZE=ON -DPEXI_BUILD_TESTS=ON -DPEXI_BUILD_BENCH=ON \
  -DPEXI_FUZZ_SMOKE_BUILD="$fuzz_build" >/dev/null
cmake --build "$build" -j "$jobs"
if [ -n "$fuzz_build" ]; then
  # Unoptimised, the targets compile in a third of the time; a few seconds' run needs no more.
  PEXI_JOBS=$jobs PEXI_FUZZ_OPTIMIZE=${PEXI_FUZZ_OPTIMIZE:--O0} ./fuzz/build.sh "$fuzz_build"
fi
cd "$build"
exec dbus-run-session -- ctest --output-on-failure --timeout 300 -j "$jobs" "$@"
