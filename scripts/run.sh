#!/usr/bin/env bash
# Installs what is missing, builds the two programs and starts the client. Arguments go to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/client.sh
# The client needs a display; say so now rather than after minutes of building.
require_display run.sh
./scripts/install-deps.sh
build_client
exec "$build/bin/pexichat" "$@"
