#!/usr/bin/env bash
# The tests' own home folders, and the check that the suite left the caller's home as it was.
#   testhomes.sh make BUILD SOURCE   the folders named in BUILD/test-homes.list, made afresh under
#                                    BUILD/test-homes, and a listing of the caller's home
#   testhomes.sh check BUILD SOURCE  fails, naming what changed, when the caller's home differs
#                                    from that listing
# The listing goes four levels deep, with each file's size and time of change, and leaves out the
# source and build folders when they lie in the home. The comparison is made where PEXI_HOME_CHECK
# is 1, as scripts/test.sh sets it: in a desktop session other programs write into the home while a
# single test runs by hand.
set -euo pipefail
mode=$1
build=$(realpath -m "$2")
source=$(realpath -m "$3")
homes=$build/test-homes
before=$build/test-homes.before

listing() {
  local home
  home=$(realpath -m "${HOME:-/nonexistent}")
  [ -d "$home" ] || return 0
  find "$home" -maxdepth 4 \( -path "$build" -o -path "$source" -o -path "$homes" \) -prune -o -mindepth 1 \
    \( -type f -printf '%P %y %s %T@\n' -o -printf '%P %y\n' \) 2>/dev/null | LC_ALL=C sort
}

case "$mode" in
  make)
    rm -rf "$homes"
    mkdir -p "$homes"
    while IFS= read -r name; do
      [ -n "$name" ] || continue
      mkdir -p "$homes/$name/.config" "$homes/$name/.local/share" "$homes/$name/.local/state" "$homes/$name/.cache"
    done <"$build/test-homes.list"
    listing >"$before"
    echo "testhomes: $(grep -c . "$build/test-homes.list") home folders in $homes; the caller's home listed ($(wc -l <"$before") entries)"
    ;;
  check)
    if [ "${PEXI_HOME_CHECK:-0}" != 1 ]; then
      echo "testhomes: the caller's home is not compared (PEXI_HOME_CHECK=1 compares it; scripts/test.sh sets it)"
      exit 0
    fi
    if [ ! -f "$before" ]; then
      echo "testhomes: no listing of the caller's home from the start of the run" >&2
      exit 1
    fi
    changed=$(LC_ALL=C diff "$before" <(listing) | sed -n 's/^\([<>]\) /\1 /p' || true)
    if [ -n "$changed" ]; then
      echo "testhomes: the tests changed the caller's home (${HOME:-}): < before, > after" >&2
      echo "$changed" >&2
      exit 1
    fi
    echo "testhomes: the caller's home (${HOME:-}) is as it was"
    ;;
  *)
    echo "testhomes: make or check" >&2
    exit 2
    ;;
esac
