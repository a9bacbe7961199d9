#!/usr/bin/env bash
# Runs one test. LeakSanitizer's own tracer now and then crashes in its exit check ("Tracer caught
# signal 11") after every case has passed; that run is not the test's failure, so it runs once more.
# Any other failure stands as it is.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] \
    && grep -q "^Tracer caught signal" "$log" \
    && grep -q "LeakSanitizer has encountered a fatal error" "$log" \
    && grep -Eq "^Totals: [0-9]+ passed, 0 failed," "$log" \
    && ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$log"; then
  echo "lsan-tracer-retry: LeakSanitizer's tracer crashed after every case passed; running the test again"
  "$@"
  status=$?
fi
exit "$status"
