#!/usr/bin/env bash
# Builds the product for this machine (Release, no sanitizers, no tests) and its Debian package:
#   build/product/package/pexichat_<version>_<arch>.deb
# (the arm64 one on an x86-64 machine: scripts/cross-arm64.sh --package).
#   --test  then checks it (tests/packaging/check_package.sh): lintian, installs it into a fresh
#           Debian root with nothing but what its Depends bring (mmdebstrap; as root), starts the
#           client there to its first window and the web view on a Chinese page, and reads its
#           labels; installs a newer version under a running client, then purges it; then builds
#           and packs the product again from a copy of the sources in another folder, without the
#           compiler cache, and finds both packages byte-identical (tests/packaging/check_reproducible.sh)
# The debug symbols of its programs: build/product/package/pexichat-dbgsym_<version>_<arch>.ddeb.
# PEXI_BUILD_DIR another folder than build/product; PEXI_JOBS the number of jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/client.sh
use_build_cache

test=0
for arg in "$@"; do
  case "$arg" in
    --test) test=1 ;;
    *) echo "package.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
build=${PEXI_BUILD_DIR:-build/product}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEXI_SANITIZE=OFF -DPEXI_BUILD_TESTS=OFF \
  -DPEXI_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${PEXI_JOBS:-$(nproc)}"
(cd "$build" && cpack)
if [ "$test" = 1 ]; then
  deb=$(ls "$build"/package/pexichat_*_"$(dpkg --print-architecture)".deb)
  tests/packaging/check_package.sh "$deb" --root --lintian
  exec tests/packaging/check_reproducible.sh "$build"
fi
