#!/usr/bin/env bash
# Builds the product a second time, from a copy of the sources in another folder (its files of
# other times) into another build folder, without the compiler cache, packs it, and finds its
# package and debug package byte-identical to those of the first build:
#   check_reproducible.sh BUILD          BUILD: the folder scripts/package.sh built and packed
#   check_reproducible.sh --arm64 DIR    DIR: the folder of scripts/cross-arm64.sh, whose release/
#                                        --package built and packed (its arm64 root and generators
#                                        are taken again, the root under another path)
# PEXI_REPRODUCE_DIR: where the copy and its build go (build/reproduce), removed at the end; the
# second build's packages stay beside it (reproduce.packages) when they differ.
# Ends with "check_reproducible: N packages identical" or names what differs first: the archive
# member, the file in it, and in an ELF file the section (compare_packages.py).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

arm64=0
if [ "${1:-}" = --arm64 ]; then
  arm64=1
  shift
fi
[ $# = 1 ] && [ -d "$1" ] || { sed -n '2,11p' "$0" >&2; exit 2; }
first=$(cd "$1" && pwd)
if [ "$arm64" = 1 ]; then
  first_build=$first/release
  arch=arm64
else
  first_build=$first
  arch=$(dpkg --print-architecture)
fi
version=$(sed -n 's/.*AppVersionStr = "\([0-9.]*\)".*/\1/p' "$source_dir/SourceFiles/core/version.h")
packages=("pexichat_${version}_${arch}.deb" "pexichat-dbgsym_${version}_${arch}.ddeb")
for package in "${packages[@]}"; do
  [ -f "$first_build/package/$package" ] || { echo "check_reproducible: no $first_build/package/$package" >&2; exit 2; }
done

work=$(realpath -m "${PEXI_REPRODUCE_DIR:-$source_dir/build/reproduce}")
rm -rf "$work" "$work.packages"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
started=$SECONDS

# The sources as the checkout has them (what git keeps and new files, not what it ignores: the
# build folders), extracted with the times of now.
copy=$work/sources-of-another-folder
mkdir -p "$copy"
if git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xmf - -C "$copy"
else
  (cd "$source_dir" && tar --exclude=./build -cf - .) | tar -xmf - -C "$copy"
fi

export CCACHE_DISABLE=1
if [ "$arm64" = 1 ]; then
  mkdir -p "$work/arm64"
  cp -al "$first/sysroot" "$work/arm64/sysroot"
  PEXI_ARM64_DIR=$work/arm64 PEXI_HOST_TOOLS_DIR=$first/host "$copy/scripts/cross-arm64.sh" --release > "$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; echo "check_reproducible: the second build failed" >&2; exit 1; }
  second_build=$work/arm64/release
  (cd "$second_build" && cpack) >> "$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; echo "check_reproducible: the second package could not be made" >&2; exit 1; }
else
  PEXI_BUILD_DIR=$work/product "$copy/scripts/package.sh" > "$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log" >&2; echo "check_reproducible: the second build failed" >&2; exit 1; }
  second_build=$work/product
fi
echo "check_reproducible: built again in $second_build from $copy in $((SECONDS - started)) s"

for package in "${packages[@]}"; do
  if ! python3 "$here/compare_packages.py" "$first_build/package/$package" "$second_build/package/$package"; then
    # The second build's packages stay for a closer look; the rest goes.
    kept=$work.packages
    rm -rf "$kept"
    mv "$second_build/package" "$kept"
    echo "check_reproducible: $package differs between $first_build/package and $kept (the second build's, kept)"
    exit 1
  fi
done
echo "check_reproducible: ${#packages[@]} packages identical"
