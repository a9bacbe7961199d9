#!/usr/bin/env bash
# Cross-builds both programs, their modules and the tests for 64-bit Arm, and runs the tests under
# qemu-user. Extra arguments go to ctest (for example -R tst_core_).
#   --lower   only the libraries below the screens and their tests, and the emoji scan's (what CI runs)
#   --build   build only, run nothing
#   --root    only make the arm64 root (CI fetches it while the native build compiles)
#   --tests=NAME,...  only these tests, and what they link
#   --release the product instead: Release, no sanitizers, no tests, in release/
#   --package the product and its Debian package, release/package/pexichat_<version>_arm64.deb,
#             checked (as root: installed into a fresh arm64 root and started there under qemu),
#             then built and packed again from a copy of the sources in another folder and found
#             byte-identical (tests/packaging/check_reproducible.sh)
#   --try     the product's client under qemu on this display, against the try route's servers:
#             the other arguments go to scripts/try.sh (for example --two --port-base N)
# Everything goes to build/arm64/: the arm64 root (sysroot/, Debian's arm64 packages unpacked, no
# root rights needed), the generators built for this machine (host/), and the build (test/).
# PEXI_HOST_TOOLS_DIR names a native build folder to take the generators from instead;
# PEXI_ARM64_DIR another folder than build/arm64; PEXI_JOBS the number of jobs;
# PEXI_ARM64_SANITIZERS=undefined leaves AddressSanitizer out (CI: under qemu it doubled the tests'
# time, and the native suite has it); PEXI_ARM64_BUILD another build folder than test/ in it;
# PEXI_ARM64_TEST_JOBS the number of tests run at once (default PEXI_JOBS); PEXI_ARM64_OPTIMIZE the
# test build's optimisation (default -O0, as scripts/test.sh; CI: -O1, see .ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/client.sh
use_build_cache
. scripts/arm64-namespace.sh

lower=0
release=0
package=0
try=0
build_only=0
root_only=0
only=()
ctest_args=()
for arg in "$@"; do
  case "$arg" in
    --lower) lower=1 ;;
    --build) build_only=1 ;;
    --root) root_only=1 ;;
    --tests=*) IFS=, read -ra only <<< "${arg#--tests=}" ;;
    --release) release=1 ;;
    --package) release=1; package=1 ;;
    --try) release=1; try=1 ;;
    *) ctest_args+=("$arg") ;;
  esac
done

./scripts/install-deps.sh

out=$(realpath -m "${PEXI_ARM64_DIR:-build/arm64}")
sysroot=$out/sysroot
if [ "$release" = 1 ]; then
  build=$out/${PEXI_ARM64_BUILD:-release}
else
  build=$out/${PEXI_ARM64_BUILD:-test}
fi
jobs=${PEXI_JOBS:-$(nproc)}
sanitizers=${PEXI_ARM64_SANITIZERS:-address,undefined}
mkdir -p "$out"

# The arm64 -dev packages the build links and the run-time parts the tests load (image formats,
# the SVG plugin, the meeting engine's GStreamer plugins, and gst-inspect-1.0 to look at them).
# Versions are those of this machine's sources, so the host's moc and protoc match the root's Qt
# and protobuf.
packages=(
  libc6-dev libstdc++-12-dev
  qtbase5-dev qtbase5-private-dev libqt5x11extras5-dev libqt5webkit5-dev libqt5svg5-dev
  qt5-image-formats-plugins
  libprotobuf-dev libleveldb-dev libsnappy-dev libssl-dev libcurl4-openssl-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  libopenal-dev libsdl2-dev zlib1g-dev libminizip-dev liblzma-dev libexif-dev libqrencode-dev
  libutfcpp-dev libsecret-1-dev libxcb1-dev libfontconfig-dev libfreetype-dev libx11-dev
  liblinphone-dev mediastreamer2-plugin-openh264 libpulse-dev
  libqt5websockets5-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  libnice-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  gstreamer1.0-pulseaudio gstreamer1.0-tools
)

make_sysroot() {
  local sources=()
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [ -f "$file" ] && grep -Eq '^[[:space:]]*(deb|URIs:)' "$file"; then sources+=("$file"); fi
  done
  local list
  list=$(IFS=,; echo "${packages[*]}")
  rm -rf "$sysroot" "$sysroot.new"
  echo "Making the arm64 root in $sysroot"
  mmdebstrap --quiet --arch=arm64 --variant=extract --include="$list" bookworm "$sysroot.new" "${sources[@]}"
  # Links to absolute paths would lead out of the root: make them relative to it.
  local link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot.new$target")" "$link"
  done < <(find "$sysroot.new" -type l -lname '/*' -print0)
  # The packages' data that is the same on every architecture (usr/share: fonts, MIME types,
  # keyboard maps) and the font configuration go: the emulated programs read the machine's own,
  # as an arm64 system of the same packages has them. The root's part of it hid the rest (of the
  # fonts, only one family was seen). The build needs only its pkg-config files.
  find "$sysroot.new/usr/share" -mindepth 1 -maxdepth 1 ! -name pkgconfig -exec rm -rf {} +
  rm -rf "$sysroot.new/etc/fonts" "$sysroot.new/var/cache"
  mv "$sysroot.new" "$sysroot"
}

# Made again when the list or this machine's Qt or protobuf tools change.
stamp=$( { echo "root 2"; printf '%s\n' "${packages[@]}"; dpkg-query -W qtbase5-dev-tools protobuf-compiler; } | sha256sum | cut -c1-16)
if [ "$(cat "$sysroot/.pexi-stamp" 2>/dev/null)" != "$stamp" ]; then
  make_sysroot
  echo "$stamp" > "$sysroot/.pexi-stamp"
fi
if [ "$root_only" = 1 ]; then
  exit 0
fi

# The generators run while building: built for this machine, without sanitizers.
host_tools=${PEXI_HOST_TOOLS_DIR:-}
if [ -z "$host_tools" ]; then
  host_tools=$out/host
  cmake -S . -B "$host_tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPEXI_BUILD_TESTS=OFF \
    -DPEXI_BUILD_BENCH=OFF -DPEXI_PCH=OFF >/dev/null
  cmake --build "$host_tools" -j "$jobs" --target pexi_host_tools
fi
host_tools=$(realpath "$host_tools")

if [ "$release" = 1 ]; then
  # The product as scripts/package.sh builds it natively.
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/arm64-toolchain.cmake" \
    -DPEXI_ARM64_SYSROOT="$sysroot" -DPEXI_HOST_TOOLS_DIR="$host_tools" \
    -DCMAKE_BUILD_TYPE=Release -DPEXI_SANITIZE=OFF -DPEXI_BUILD_TESTS=OFF -DPEXI_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$jobs"
  if [ "$package" = 1 ]; then
    (cd "$build" && cpack)
    # Its programs are aarch64: as root it is installed into a fresh arm64 root, whose programs
    # run under qemu, and its client and web view start there; else its client starts under qemu,
    # unpacked into a fresh folder.
    root=()
    [ "$(id -u)" = 0 ] && root=(--root)
    tests/packaging/check_package.sh "$(ls "$build"/package/pexichat_*_arm64.deb)" --helpers "$build/arm64" --lintian "${root[@]}"
    if [ "$build" = "$out/release" ]; then
      tests/packaging/check_reproducible.sh --arm64 "$out"
    fi
  fi
  if [ "$try" = 1 ]; then
    exec ./scripts/try.sh --program "$build/bin/pexichat" "${ctest_args[@]}"
  fi
  exit 0
fi

# The same configuration as scripts/test.sh, but that the benchmarks are left out.
optimize=${PEXI_ARM64_OPTIMIZE:--O0}
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/arm64-toolchain.cmake" \
  -DPEXI_ARM64_SYSROOT="$sysroot" -DPEXI_HOST_TOOLS_DIR="$host_tools" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$optimize -g1" -DCMAKE_C_FLAGS_DEBUG="$optimize -g1" \
  -DPEXI_SANITIZE=ON -DPEXI_SANITIZERS="$sanitizers" -DPEXI_BUILD_TESTS=ON -DPEXI_BUILD_BENCH=OFF \
  -DPEXI_UNITY=ON >/dev/null

# The test folders of the libraries below the screens, and the tests above them that hold a path
# of the processor's own (the NEON emoji scan of the drawing layer).
lower_dirs=(core xmppcore protobuf storage pinyin records xmpp cloudfile)
lower_tests=(tst_emojitable)
if [ "${#only[@]}" -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target "${only[@]}"
  ctest_args=(-R "^($(IFS='|'; echo "${only[*]}"))\$" "${ctest_args[@]}")
elif [ "$lower" = 1 ]; then
  targets=()
  for dir in "${lower_dirs[@]}"; do targets+=("tests/$dir/all"); done
  cmake --build "$build" -j "$jobs" --target "${targets[@]}" "${lower_tests[@]}"
  names=("${lower_tests[@]}")
  for dir in "${lower_dirs[@]}"; do
    while read -r name; do names+=("$name"); done \
      < <(ctest --test-dir "$build/tests/$dir" -N | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/\1/p')
  done
  ctest_args=(-R "^($(IFS='|'; echo "${names[*]}"))\$" "${ctest_args[@]}")
else
  cmake --build "$build" -j "$jobs"
fi
if [ "$build_only" = 1 ]; then
  exit 0
fi

# Programs that the tests start (the client, child processes) are arm64 too: the kernel is told to
# run them through qemu, in a user namespace of this run's own, so the machine's settings stay as
# they are; it maps a whole range of users where it can, so that the tests may give a file to
# another user. Where no namespace can be had, the tests run under qemu themselves and those that
# start an arm64 program fail.
run_tests=(dbus-run-session -- ctest --output-on-failure --timeout 300 -j "${PEXI_ARM64_TEST_JOBS:-$jobs}" "${ctest_args[@]}")
binfmt=$build/arm64/binfmt
cd "$build"
status=0
arm64_namespace "$binfmt" "${run_tests[@]}" || status=$?
if [ "$status" = 125 ]; then
  echo "cross-arm64: no user namespace here; tests that start an arm64 program will fail" >&2
  exec "${run_tests[@]}"
fi
exit "$status"
