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
# The client needs a display; say so now rather than after minutes of building.
require_display run.sh
./scripts/install-deps.sh
build_client
exec "$build/bin/pexichat" "$@"
