#!/usr/bin/env bash
# test-stacks.sh <pid>: where each process of this build below <pid> stands, one line a thread that
# is in the project's own code (its innermost frame, then up to five frames of the project's own,
# innermost first). CTest kills a test at its time limit without a word of where it hung; the
# launcher prints this shortly before.
set -uo pipefail
root=$1
build=${PEXI_BINARY_DIR:-}
source=${PEXI_SOURCE_DIR:-}

descendants() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2; pids[NR] = $1 }
    END {
      for (i = 1; i <= NR; ++i) {
        p = pids[i]; q = p
        while (q in parent && q != root && q > 1) q = parent[q]
        if (q == root && p != root) print p
      }
    }'
}

for pid in $(descendants "$root"); do
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
  if [ -z "$build" ] || [[ "$exe" != "$build"/* ]]; then
    continue
  fi
  echo "test-stacks: process $pid, ${exe#"$build"/}"
  timeout 30 gdb -p "$pid" -batch -nx -ex "set pagination off" -ex "set width 0" -ex "set print frame-arguments none" \
    -ex "thread apply all bt" 2>/dev/null | awk -v own="$source" -v pid="$pid" '
    function flush() {
      if (name != "" && ownFrames != "") print "test-stacks: " pid " thread " name ": " first ownFrames
      else if (name != "") ++others
      name = ""; first = ""; ownFrames = ""; ownCount = 0
    }
    /^Thread [0-9]+ / {
      flush()
      name = $2
      if (match($0, /"[^"]*"\)?:$/)) name = name " " substr($0, RSTART, RLENGTH - (substr($0, RSTART + RLENGTH - 2, 1) == ")" ? 2 : 1))
      next
    }
    /^#[0-9]+ / {
      line = $0
      sub(/^#[0-9]+ +(0x[0-9a-f]+ in )?/, "", line)
      func = line; sub(/ \(.*$/, "", func)
      where = ""
      if (match(line, / at [^ ]+:[0-9]+$/)) where = substr(line, RSTART + 4)
      if (first == "") first = func
      if (own != "" && index(where, own "/") == 1 && ownCount < 5) {
        sub(".*/", "", where)
        ownFrames = ownFrames " <- " func " (" where ")"
        ++ownCount
      }
    }
    END {
      flush()
      if (others) print "test-stacks: " pid ": " others " more threads in no code of this project"
    }'
done
