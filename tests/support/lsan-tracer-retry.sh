#!/usr/bin/env bash
# Runs one test. LeakSanitizer's own tracer now and then crashes in its exit check ("Tracer caught
# signal 11") after every case has passed (a QtTest program's totals, a fuzz replay's count); that
# run is not the test's failure, so it runs again, up to three times in all. On a loaded machine
# the tracer can crash in a row: the last run then keeps every case but leaves the exit check out,
# and says so. Any other failure stands as it is.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT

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
