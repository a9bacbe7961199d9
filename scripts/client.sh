# Sourced by the scripts that start the client.

# require_display NAME: ends the script with one clear line when there is no X display to show the
# window on (the client itself checks again).
require_display() {
  local platform=${QT_QPA_PLATFORM:-xcb}
  platform=${platform%%[;:]*}
  if [ "$platform" != "xcb" ]; then
    return 0
  fi
  if [ -z "${DISPLAY:-}" ]; then
    echo "$1: no display to show the window on (DISPLAY is not set); start it in a desktop session or under Xvfb" >&2
    exit 1
  fi
  if command -v xdpyinfo >/dev/null 2>&1 && ! xdpyinfo >/dev/null 2>&1; then
    echo "$1: cannot open the display \"$DISPLAY\"; start it in a desktop session or under Xvfb" >&2
    exit 1
  fi
}

# use_build_cache: the compiler cache under build/ (build/ccache), unless the caller keeps one of
# their own (CCACHE_DIR); never in the home folder.
use_build_cache() {
  export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/ccache}
}

# build_client: builds the two programs without sanitizers into $build (build/release unless
# PEXI_BUILD_DIR says otherwise).
build_client() {
  build=${PEXI_BUILD_DIR:-build/release}
  use_build_cache
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEXI_SANITIZE=OFF \
    -DPEXI_BUILD_TESTS=OFF -DPEXI_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j "${PEXI_JOBS:-$(nproc)}" --target pexichat PexiChatWebBroswer
}
