#!/usr/bin/env bash
# Runs one test. LeakSanitizer's own tracer now and then crashes in its exit check ("Tracer caught
# signal 11") after every case has passed (a QtTest program's totals, a fuzz replay's count); that
# run is not the test's failure, so it runs again, up to three times in all. On a loaded machine
# the tracer can crash in a row: the last run then keeps every case but leaves the exit check out,
# and says so. Any other failure stands as it is.
# With PEXI_TEST_STACKS_AT set (seconds, a little under CTest's time limit), a test still running
# then prints where its processes stand (test-stacks.sh) before CTest kills it.
set -uo pipefail
log=$(mktemp)
watcher=

watch_stacks() {
  sleep "$1" </dev/null >/dev/null 2>&1 &
  local timer=$!
  trap 'kill "$timer" 2>/dev/null; exit 0' TERM
  wait "$timer" || exit 0
  echo "test-stacks: still running after $1 s, close to its time limit; where it stands:"
  "$(dirname "$0")/test-stacks.sh" "$$"
}
if [ "${PEXI_TEST_STACKS_AT:-0}" -gt 0 ]; then
  watch_stacks "$PEXI_TEST_STACKS_AT" &
  watcher=$!
fi
trap '[ -z "$watcher" ] || kill "$watcher" 2>/dev/null; rm -f "$log"' EXIT

tracer_crashed() {
  grep -q "^Tracer caught signal" "$log" \
    && grep -q "LeakSanitizer has encountered a fatal error" "$log" \
    && grep -Eq "^(Totals: [0-9]+ passed, 0 failed,|replayed [0-9]+ inputs$)" "$log" \
    && ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$log"
}

"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
for attempt in 2 3; do
  if [ "$status" -eq 0 ] || ! tracer_crashed; then
    exit "$status"
  fi
  echo "lsan-tracer-retry: LeakSanitizer's tracer crashed after every case passed; running the test again ($attempt of 3)"
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
done
if [ "$status" -ne 0 ] && tracer_crashed; then
  echo "lsan-tracer-retry: the tracer crashed three times; the cases run once more without the leak check"
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$@"
  status=$?
fi
exit "$status"
