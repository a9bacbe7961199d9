#!/usr/bin/env bash
# Runs scripts/install-deps.sh twice in a fresh arm64 Debian root, under qemu-user, as on an arm64
# machine: the first run installs what it names, the second must find everything installed and
# install nothing. As root, on an x86-64 machine, with the arm64 build's qemu entry:
#   check_install_deps_arm64.sh BINFMT [ROOT]
# BINFMT: the arm64/binfmt of a cross build (scripts/cross-arm64.sh); ROOT: where the root is made
# (build/arm64-deps-root), removed at the end. Some 20 minutes and 2.5 GB.
set -euo pipefail
cd "$(dirname "$0")/../.."
binfmt=$(realpath "${1:?the arm64/binfmt of a cross build}")
root=$(realpath -m "${2:-build/arm64-deps-root}")
[ "$(id -u)" = 0 ] || { echo "check_install_deps_arm64: run as root (mmdebstrap installs into the root)" >&2; exit 2; }
. scripts/arm64-namespace.sh
rm -rf "$root"
trap 'rm -rf "$root"' EXIT
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -f "$file" ] && grep -Eq '^[[:space:]]*(deb|URIs:)' "$file"; then sources+=("$file"); fi
done
# In the namespace the kernel runs the root's arm64 programs through qemu; a process namespace of
# its own lets it mount /proc there (no /sys: that would need a network namespace too).
arm64_namespace "$binfmt" unshare --pid --fork --mount-proc bash -c '
  set -euo pipefail
  root=$0
  shift
  mmdebstrap --quiet --mode=root --arch=arm64 --variant=apt --skip=chroot/mount/sys,check/qemu \
    --include=ca-certificates --customize-hook="copy-in scripts/install-deps.sh /root" bookworm "$root" "$@"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  [ "$(chroot "$root" dpkg --print-architecture)" = arm64 ]
  echo "check_install_deps_arm64: first run"
  chroot "$root" bash /root/install-deps.sh
  echo "check_install_deps_arm64: second run"
  second=$(chroot "$root" bash /root/install-deps.sh 2>&1)
  if [ -n "$second" ]; then
    echo "$second"
    echo "check_install_deps_arm64: the second run installed again"
    exit 1
  fi
  echo "check_install_deps_arm64: the second run installed nothing"' "$root" "${sources[@]}"
