# Sourced by the scripts that run arm64 programs on another machine under qemu-user.
#
# arm64_namespace BINFMT COMMAND [ARG...]: runs COMMAND in a user and mount namespace of its own,
# in which the kernel runs every arm64 program through qemu: a binfmt_misc instance of that
# namespace, with the entry BINFMT (the cross build's arm64/binfmt) registered. The machine's own
# settings stay as they are. The namespace maps the user ids 0 to 65535 where this user may
# (root: the machine's own; another user: its subordinate ids), so that its root may give a file
# to another user; else it maps only this user, as its root. Returns 125 when no namespace can be
# had, else COMMAND's status.
arm64_namespace() {
  local binfmt=$1
  shift
  local register='
    if ! { mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc && cat "$0" > /proc/sys/fs/binfmt_misc/register; }; then
      echo "arm64: no binfmt_misc of this namespace; the arm64 programs that others start will fail" >&2
    fi
    exec "$@"'
  if ! unshare --user --map-root-user --mount true 2>/dev/null; then
    return 125
  fi
  if [ "$(id -u)" = 0 ]; then
    # The map is written from outside, by the machine's root, once the namespace exists; the
    # shell in it waits for that before it starts the command (started before, a program would
    # have dropped root's rights for good).
    local ready pid status=0
    ready=$(mktemp -u)
    mkfifo "$ready"
    unshare --user --mount --fork sh -c 'read -r _ < "$0"; exec "$@"' "$ready" \
      bash -c "$register" "$binfmt" "$@" &
    pid=$!
    local own
    own=$(readlink /proc/self/ns/user)
    for _ in $(seq 500); do
      [ "$(readlink "/proc/$pid/ns/user" 2>/dev/null)" != "$own" ] && break
      sleep 0.01
    done
    if echo "0 0 65536" > "/proc/$pid/uid_map" && echo "0 0 65536" > "/proc/$pid/gid_map"; then
      echo > "$ready"
      rm -f "$ready"
      wait "$pid" || status=$?
      return "$status"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -f "$ready"
  elif unshare --user --map-auto --map-root-user --mount true 2>/dev/null; then
    unshare --user --map-auto --map-root-user --mount --fork bash -c "$register" "$binfmt" "$@"
    return
  fi
  unshare --user --map-root-user --mount --fork bash -c "$register" "$binfmt" "$@"
}
