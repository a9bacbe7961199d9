#!/usr/bin/env bash
# The suite's home check on a home of its own: unchanged it passes; a file written, a file
# changed, a folder made or an entry removed in the home fails it, and its message names the
# entry; the source and build folders inside the home are left out; the tests' folders are made
# afresh from the list.
set -uo pipefail
script=$(dirname "$(realpath "$0")")/testhomes.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export HOME=$work/home PEXI_HOME_CHECK=1
build=$HOME/checkout/build
source=$HOME/checkout
mkdir -p "$build" "$HOME/.config" "$HOME/kept"
echo kept >"$HOME/kept/file"
printf 'tst_one\ntst_two\n' >"$build/test-homes.list"

# check_after WHAT CHANGE EXPECT: makes the listing, applies CHANGE, checks; EXPECT "pass" or the
# text the failure must name.
check_after() {
  "$script" make "$build" "$source" >/dev/null || { fail "$1: make failed"; return; }
  eval "$2"
  local output status
  output=$("$script" check "$build" "$source" 2>&1)
  status=$?
  if [ "$3" = pass ]; then
    [ "$status" = 0 ] || fail "$1: failed: $output"
  elif [ "$status" = 0 ]; then
    fail "$1: passed"
  elif ! grep -qF -- "$3" <<<"$output"; then
    fail "$1: does not name $3: $output"
  fi
}

check_after "unchanged" ":" pass
check_after "build folder written" "touch '$build/new' '$source/new-source'" pass
check_after "new file" "touch '$HOME/.config/QtProject.conf'" ".config/QtProject.conf"
check_after "new folder" "mkdir -p '$HOME/.local/share/keyrings'" ".local/share/keyrings"
check_after "file changed" "echo more >>'$HOME/kept/file'" "kept/file"
check_after "entry removed" "rm -rf '$HOME/kept'" "kept"
PEXI_HOME_CHECK=0 check_after "check left out" "touch '$HOME/late'" pass
PEXI_HOME_CHECK= check_after "check not asked for" "touch '$HOME/later'" pass

"$script" make "$build" "$source" >/dev/null
touch "$build/test-homes/tst_one/.config/left"
"$script" make "$build" "$source" >/dev/null
for name in tst_one tst_two; do
  [ -d "$build/test-homes/$name/.config" ] && [ -d "$build/test-homes/$name/.local/share" ] || fail "no home for $name"
done
[ ! -e "$build/test-homes/tst_one/.config/left" ] || fail "a home kept what an earlier run left"

echo "tst_testhomes: $failures failed"
[ "$failures" = 0 ]
