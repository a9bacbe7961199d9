#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent; quick when all is present.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config python3 git
  # the sanitised test build links with lld (CMakeLists.txt)
  lld
  # Qt 5.15
  qtbase5-dev qtbase5-dev-tools qtbase5-private-dev libqt5x11extras5-dev libqt5webkit5-dev
  qt5-image-formats-plugins libqt5svg5 libqt5svg5-dev
  # the toolkit's own dialogs and buttons in the user's language
  qttranslations5-l10n
  # libraries
  protobuf-compiler libprotobuf-dev libleveldb-dev libsnappy-dev libssl-dev openssl libcurl4-openssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  libopenal-dev libsdl2-dev zlib1g-dev libminizip-dev liblzma-dev libexif-dev libqrencode-dev
  libutfcpp-dev libsecret-1-dev libxcb1-dev libfontconfig-dev
  # the meeting engine draws its pictures into X11 windows; it speaks to Janus over a WebSocket and
  # carries the media with GStreamer's WebRTC (Opus, VP8, PulseAudio, V4L2)
  libx11-dev libqt5websockets5-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libgstreamer-plugins-bad1.0-dev libnice-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-nice gstreamer1.0-pulseaudio
  # gst-inspect-1.0: the package check finds the plugin packages of the engine's elements
  gstreamer1.0-tools
  # meetings in the tests and the try route: Janus, in a network namespace of the tests' own
  janus iproute2
  # fuzz targets: clang with libFuzzer and its sanitizer runtimes
  clang libclang-rt-14-dev
  # data used by the generators and the fonts compiled into the resources
  unicode-data fonts-open-sans fonts-wqy-microhei fonts-liberation adwaita-icon-theme fonts-noto-color-emoji
  # the ring tone is made at build time
  sox ffmpeg
  # tests and benchmarks
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils dbus dbus-x11 prosody lua5.4 libbenchmark-dev procps curl
  # the screen capture tests read the clipboard back as a second X client
  xclip
  # the stacks of a client slow to quit, printed by the tests that end it
  gdb
  # the window case's look into the allocator's arenas (PEXI_WINDOW_CASE_MALLOC_INFO)
  libc6-dbg
  python3-cryptography python3-dbus python3-gi gnome-keyring python3-protobuf
  xz-utils desktop-file-utils zbar-tools tesseract-ocr tesseract-ocr-eng
  # audio tests: sounds made at test time, a private sound server with a test-tone microphone
  ffmpeg sox pulseaudio pulseaudio-utils
  # SIP calls: the stack (GPL-3) with H.264, and the peers of the call tests
  liblinphone-dev mediastreamer2-plugin-openh264 kamailio baresip-core baresip-ffmpeg sip-tester
  # the call benchmark: its own sound streams, and its baresip clients' way to their sound server
  # (ALSA's plug-in)
  libpulse-dev libasound2-plugins
  # the Debian package (CPack): its dependencies are found from the programs' libraries; its check
  # reads the installed web view's Chinese labels off the screen; lintian checks it as Debian does;
  # the manual page is written in its source form and checked with man
  dpkg-dev file tesseract-ocr-chi-sim lintian man-db
)
# The arm64 cross build (scripts/cross-arm64.sh) where the machine is not arm64 itself: its root,
# compilers and emulator. On arm64 the native compilers build it, and g++-aarch64-linux-gnu is only
# a name that g++ provides there, which dpkg never finds installed.
if [ "$(dpkg --print-architecture)" != arm64 ]; then
  packages+=(mmdebstrap g++-aarch64-linux-gnu qemu-user-static)
fi

# One query for all: a query per package took 2 s on an idle machine and minutes on a busy one,
# ahead of every start of the try route.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "install" && $3 == "ok" && ($4 == "installed" || $4 == "triggers-pending" || $4 == "triggers-awaited") { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  if ! grep -qxF "$p" <<<"$installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Another install on the machine (a second build, the desktop's updater) holds dpkg's lock for a
# while: wait for it instead of failing.
lock=(-o DPkg::Lock::Timeout=900)
"${sudo_cmd[@]}" apt-get "${lock[@]}" update -qq
"${sudo_cmd[@]}" apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# prosody's package starts a system-wide server; the tests start their own on free ports.
if command -v systemctl >/dev/null 2>&1; then "${sudo_cmd[@]}" systemctl disable --now prosody >/dev/null 2>&1 || true; fi
"${sudo_cmd[@]}" service prosody stop >/dev/null 2>&1 || true
# Likewise kamailio: the call tests start their own.
if command -v systemctl >/dev/null 2>&1; then "${sudo_cmd[@]}" systemctl disable --now kamailio >/dev/null 2>&1 || true; fi
"${sudo_cmd[@]}" service kamailio stop >/dev/null 2>&1 || true
