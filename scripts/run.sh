#!/usr/bin/env bash
# Installs what is missing, builds the two programs and starts the client. Arguments go to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
# The client needs a display; say so now rather than after minutes of building.
. scripts/display.sh
require_display run.sh
./scripts/install-deps.sh

build=${PEXI_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEXI_SANITIZE=OFF \
  -DPEXI_BUILD_TESTS=OFF -DPEXI_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${PEXI_JOBS:-$(nproc)}" --target pexichat PexiChatWebBroswer
exec "$build/bin/pexichat" "$@"
