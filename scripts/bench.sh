#!/usr/bin/env bash
# Builds the benchmarks without sanitizers and runs them all, then prints each path beside its floor.
# Extra arguments go to every benchmark (for example --benchmark_filter=... or --benchmark_repetitions=5).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/client.sh
use_build_cache
# A desktop session always has a session bus; without one the client spawns a bus of its own while it
# starts, which no user waits for.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${PEXI_BENCH_ON_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
  PEXI_BENCH_ON_BUS=1 exec dbus-run-session -- ./scripts/bench.sh "$@"
fi
./scripts/install-deps.sh

build=${PEXI_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEXI_SANITIZE=OFF \
  -DPEXI_BUILD_TESTS=OFF -DPEXI_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${PEXI_JOBS:-$(nproc)}"
# Absolute: some benchmarks change their working folder before they write their results.
results="$(cd "$build" && pwd)/results"
rm -rf "$results" && mkdir -p "$results"
status=0
# Only the benchmark programs: the client's modules are linked in beside them.
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] && [[ "$b" != *.so ]] || continue
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen "$b" --benchmark_out="$results/$(basename "$b").json" \
    --benchmark_out_format=json "$@" || status=1
done
echo "== each path beside its floor, from this run"
python3 bench/ratios.py "$results"/*.json || status=1
exit $status
