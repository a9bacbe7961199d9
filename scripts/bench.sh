#!/usr/bin/env bash
# Builds the benchmarks without sanitizers and runs them all. Extra arguments go to every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

build=${PEXI_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEXI_SANITIZE=OFF \
  -DPEXI_BUILD_TESTS=OFF -DPEXI_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${PEXI_JOBS:-$(nproc)}"
status=0
for b in "$build"/bench/*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen "$b" "$@" || status=1
done
exit $status
