#!/usr/bin/env bash
# Installs what is missing, builds everything with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test on a private D-Bus session bus. Extra arguments go to ctest (for example -L core).
# The fuzz targets are also built with clang and libFuzzer in a folder of their own (build/fuzz), and
# the suite runs each for a few seconds (label fuzz); PEXI_FUZZ_SMOKE=0 leaves that out.
#   --build   build only, run nothing
#   --host-tools  configure, and build only the generators (CI: the arm64 build takes them from here)
# The benchmarks are compiled, not linked: no test runs them, scripts/bench.sh builds its own
# (Release) copy, and linked they took 1.8 GB of the folder. PEXI_BENCH_LINK=1 links them too.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
tools_only=0
if [ "${1:-}" = --build ]; then
  build_only=1
  shift
elif [ "${1:-}" = --host-tools ]; then
  tools_only=1
  shift
fi
./scripts/install-deps.sh
. scripts/client.sh
use_build_cache

build=${PEXI_TEST_BUILD_DIR:-build/test}
fuzz_build=$(realpath -m "${PEXI_FUZZ_BUILD_DIR:-build/fuzz}")
smoke=${PEXI_FUZZ_SMOKE:-1}
jobs=${PEXI_JOBS:-$(nproc)}
# How many tests run at once (PEXI_TEST_JOBS), by default as many as build jobs.
test_jobs=${PEXI_TEST_JOBS:-$jobs}
bench_link=OFF
if [ "${PEXI_BENCH_LINK:-0}" = 1 ]; then bench_link=ON; fi
if [ "$smoke" = 0 ]; then fuzz_build=; fi
# clang: unoptimised, it compiles this code in half the time GCC takes, sanitizers and all. The
# product's own build (scripts/client.sh) and the arm64 build stay with GCC. A folder configured
# for another compiler is configured afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DPEXI_SANITIZE=ON -DPEXI_BUILD_TESTS=ON -DPEXI_BUILD_BENCH=ON \
  -DPEXI_BENCH_LINK="$bench_link" -DPEXI_FUZZ_SMOKE_BUILD="$fuzz_build" -DPEXI_UNITY=ON >/dev/null
if [ "$tools_only" = 1 ]; then
  exec cmake --build "$build" -j "$jobs" --target pexi_host_tools
fi
bench_objects=()
if [ "$bench_link" = OFF ]; then
  # Out of the default target, the benchmarks' units are built by name: a benchmark that no
  # longer compiles still fails the build. In the same run as the rest: a second run would end
  # on its own last units with a processor left idle.
  mapfile -t bench_objects < <(ninja -C "$build" -t targets all | sed -n 's#^\(bench/[^:]*\.o\): .*#\1#p')
fi
cmake --build "$build" -j "$jobs" -- all "${bench_objects[@]}"
if [ -n "$fuzz_build" ]; then
  # Unoptimised, the targets compile in a third of the time; a few seconds' run needs no more.
  PEXI_JOBS=$jobs PEXI_FUZZ_OPTIMIZE=${PEXI_FUZZ_OPTIMIZE:--O0} ./fuzz/build.sh "$fuzz_build"
fi
if [ "$build_only" = 1 ]; then
  exit 0
fi
cd "$build"
# What the session bus starts for a test (the keyring, for one) keeps its files in a home of the
# suite's own, as every test does in its own (tests/support/testhomes.sh): the caller's home stays
# as it was, which the suite's last test checks.
bus_home=$PWD/bus-home
mkdir -p "$bus_home"
export PEXI_HOME_CHECK=${PEXI_HOME_CHECK:-1}
exec dbus-run-session -- bash -c 'dbus-update-activation-environment HOME="$1" XDG_CONFIG_HOME="$1/.config" \
  XDG_DATA_HOME="$1/.local/share" XDG_CACHE_HOME="$1/.cache" XDG_STATE_HOME="$1/.local/state" && shift && exec ctest "$@"' \
  test.sh "$bus_home" --output-on-failure --timeout 300 -j "$test_jobs" "$@"
