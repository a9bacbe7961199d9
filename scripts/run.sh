#!/usr/bin/env bash
# Installs what is missing, builds the two programs and starts the client. Arguments go to the client.
# With --try first: the test chat server and two clients signed in as two test accounts, to chat
# between the two windows (scripts/try.sh --two; the other arguments go to it). Ctrl+C stops them.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--try" ]; then
  shift
  exec ./scripts/try.sh --two "$@"
fi
. scripts/client.sh
# What is missing first (the route under Xvfb needs its tools), then the display: the client needs
# one, and saying so now is better than after minutes of building.
./scripts/install-deps.sh
require_display run.sh
build_client
exec "$build/bin/pexichat" "$@"
