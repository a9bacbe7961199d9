#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test on a private D-Bus session bus. Extra arguments go to ctest (for example -L core).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=${PEXI_TEST_BUILD_DIR:-build/test}
jobs=${PEXI_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DPEXI_SANITIZE=ON -DPEXI_BUILD_TESTS=ON -DPEXI_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
exec dbus-run-session -- ctest --output-on-failure --timeout 300 -j "$jobs" "$@"
