# Sourced by the scripts that start the client: require_display NAME ends the script with one clear
# line when there is no X display to show the window on (the client itself checks again).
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
