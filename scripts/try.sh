#!/usr/bin/env bash
# Tries the client against the test chat server: installs what is missing, builds, starts the test
# chat server and a client that signs in as Alice (u13800000001) through the loopback token
# service, in a window. With --two a second client signs in as Bob (u13800000002), so the two can
# talk; with --meeting Janus, the meeting server, runs too, so that they can hold a meeting; with
# --calls the call service runs, so that a chat's video button places a SIP call (to the other
# client, or to the far end that answers a caller alone in the call); with --password the clients
# sign in on the login screens with their passwords, as where no outside sign-on platform hands out
# tokens (the title bar then offers channels and bots). Ctrl+C stops everything; so does closing
# every client window.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/client.sh
# What the route writes (the clients' logs among it) is the caller's alone, as the client keeps its
# own log.
umask 077

usage() {
  cat <<'TEXT'
Usage: scripts/try.sh [--two] [--meeting] [--calls] [--password] [--data DIR] [--port-base N] [--program FILE]
  --two          a second client, signed in as Bob (u13800000002), beside Alice (u13800000001)
  --meeting      Janus, the meeting server, too (port N+6): a chat's video button starts one
  --calls        SIP calls instead (ports N+7 to N+11): the SIP host (kamailio), the media unit and a
                 far end (baresip) that answers a caller alone in the call with a tone and a test
                 pattern; without a sound server of the desktop each client gets one of its own
  --password     sign in on the login screens with the accounts' passwords instead of a token:
                 the server then offers no token login, and the title bar channels and bots
  --data DIR     where the server, the clients' home folders and the logs go (default build/try)
  --port-base N  ports N to N+11: HTTPS, XMPP, control, the two clients' token services, the
                 storage server of sent files, Janus and the call service (default 30149,
                 the test chat server's own ports)
  --program FILE the client program to start instead of building one; an arm64 one of
                 scripts/cross-arm64.sh --release runs under qemu on a machine of another kind
Without a sound server of the desktop each client gets one of its own (a tone as its microphone,
440 Hz for Alice and 660 Hz for Bob; its speaker is heard through NAME-speaker.monitor).
TEXT
}

original_args=("$@")
two=0
meeting=0
calls=0
password=0
data=build/try
base=30149
program=
while [ $# -gt 0 ]; do
  case "$1" in
    --two) two=1 ;;
    --meeting) meeting=1 ;;
    --calls) calls=1 ;;
    --password) password=1 ;;
    --data) data=${2:?--data needs a folder}; shift ;;
    --port-base) base=${2:?--port-base needs a number}; shift ;;
    --program) program=${2:?--program needs a file}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "try.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

# What is missing first: the display check below and the route under Xvfb need its tools.
./scripts/install-deps.sh
require_display try.sh
if [ -z "$program" ]; then
  build_client
  program=$build/bin/pexichat
fi
# Absolute, so that the links made to the program's folder below point somewhere from any folder.
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

# An arm64 client on a machine of another kind runs under qemu-user, as its tests do: the whole
# route runs in a namespace of its own in which the kernel hands every arm64 program to qemu (the
# web-view program the client starts is one too), and qemu is given the arm64 root and the preload
# of the client's build (its arm64/ folder) through the environment.
elf_machine=$(od -An -tx1 -j16 -N4 "$program" 2>/dev/null | tr -d ' \n')
if [ "$(dpkg --print-architecture)" != arm64 ] && [ "${elf_machine#????}" = b700 ]; then
  helpers=$(dirname "$(dirname "$program")")/arm64
  if [ ! -f "$helpers/qemu.env" ] || [ ! -f "$helpers/binfmt" ]; then
    echo "try.sh: $program is an arm64 program without the qemu set-up of its build ($helpers): take one of scripts/cross-arm64.sh --release" >&2
    exit 1
  fi
  if [ -z "${PEXI_TRY_ARM64:-}" ]; then
    . scripts/arm64-namespace.sh
    status=0
    export PEXI_TRY_ARM64=1
    arm64_namespace "$helpers/binfmt" scripts/try.sh "${original_args[@]}" || status=$?
    if [ "$status" = 125 ]; then
      echo "try.sh: no user namespace here, in which the arm64 programs would run under qemu" >&2
      exit 1
    fi
    exit "$status"
  fi
  set -a
  . "$helpers/qemu.env"
  set +a
  echo "try.sh: the arm64 client runs under qemu-user (root: $QEMU_LD_PREFIX)"
fi

mkdir -p "$data"
data=$(cd "$data" && pwd)
https=$base
xmpp=$((base + 1))
control=$((base + 2))
# The clients change HOME (each has its own data folder); the display's key stays where it was.
if [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-}/.Xauthority" ]; then
  export XAUTHORITY=$HOME/.Xauthority
fi

pids=()
short_runtimes=()
stop_all() {
  trap - EXIT INT TERM
  local pid
  # Clients first (they sign out from a running server), then their buses and the server.
  for pid in "${client_pids[@]:-}"; do [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${client_pids[@]:-}"; do
    [ -n "$pid" ] || continue
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  for pid in "${pids[@]:-}"; do [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  local folder
  for folder in "${short_runtimes[@]:-}"; do [ -n "$folder" ] && rm -rf "$folder"; done
}
client_pids=()
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# wait_ready LOG LINE WHAT: until LOG has a line that starts with LINE, for ten seconds; else its
# last lines and the end.
wait_ready() {
  for _ in $(seq 100); do
    grep -q "^$2" "$1" && return 0
    sleep 0.1
  done
  tail -n 5 "$1" >&2
  echo "try.sh: $3 did not start" >&2
  exit 1
}

# Files and pictures sent between the clients are kept by the loopback storage server.
storage=$((base + 5))
/usr/bin/python3 tests/cloudfile/cloudserver.py --port "$storage" --data "$data/storage" >"$data/storage.log" 2>&1 &
pids+=($!)

# --showcase: top articles, the workspace and the organisation's departments have something to show.
server_args=(--data "$data/server" --http-port "$https" --xmpp-port "$xmpp" --control-port "$control"
  --storage "http://127.0.0.1:$storage" --showcase)
if [ "$password" = 1 ]; then
  server_args+=(--token-platform none)
else
  server_args+=(--token-service "$((base + 3))=u13800000001")
  if [ "$two" = 1 ]; then
    server_args+=(--token-service "$((base + 4))=u13800000002")
  fi
fi
if [ "$meeting" = 1 ]; then
  # Janus admits the engines that sign their requests with the secret of this data folder's keys;
  # its media go through the machine's first address other than loopback (it stays on the machine).
  rooms=$((base + 6))
  keys=$data/room-keys.json
  if [ ! -s "$keys" ]; then
    (umask 077 && /usr/bin/python3 -c 'import json, secrets; print(json.dumps({"ka": secrets.token_hex(8), "ks": secrets.token_hex(16)}))' >"$keys")
  fi
  # PEXI_TRY_JANUS_MEDIA="MEDIA PUBLIC": Janus's media on MEDIA, naming PUBLIC as its own (a relay
  # there, as bench/meeting/real_clients.py --badnet puts between the members and it).
  janus_media=()
  if [ -n "${PEXI_TRY_JANUS_MEDIA:-}" ]; then
    read -r media public <<<"$PEXI_TRY_JANUS_MEDIA"
    janus_media=(--media-address "$media" --public-address "$public")
  fi
  /usr/bin/python3 tests/testserver/janusroom.py --keys "$keys" --folder "$data/janus" --port "$rooms" \
    --rtp-ports "$((base + 100))-$((base + 199))" --session-timeout 10 "${janus_media[@]}" >"$data/rooms.log" 2>&1 &
  pids+=($!)
  wait_ready "$data/rooms.log" 'janus ready' "Janus, the meeting server (port $rooms taken? see $data/janus/janus.log)"
  echo "try.sh: Janus, the meeting server, on 127.0.0.1:$rooms (log: $data/janus/janus.log)"
  server_args+=(--three "127.0.0.1:$rooms" --three-keys "$keys")
  # Without a camera the clients send the test source: each one its own colour.
  if [ -z "${PEXI_AVD_TEST_CAMERA:-}" ] && ! ls /dev/video* >/dev/null 2>&1; then
    export PEXI_AVD_TEST_CAMERA=1
  fi
fi
if [ "$meeting" = 1 ] && [ "$calls" = 1 ]; then
  echo "try.sh: --meeting and --calls are two kinds of video service; the server offers one: pick one" >&2
  exit 2
fi
# Sound (voice notes, meetings, calls): the desktop's sound server, or a private one for each client
# (a tone as its microphone, a silent speaker), as on a machine without one. The call service
# brings its own.
declare -A pulse_of=()
# desktop_sound: whether a sound server of the desktop answers. Asked without starting one (a
# client library would start a server of its own in the caller's home), and with what the asking
# keeps in the data folder.
desktop_sound() {
  mkdir -p "$data/sound"
  echo "autospawn = no" >"$data/sound/ask.conf"
  env HOME="$data/sound" XDG_CONFIG_HOME="$data/sound" PULSE_CLIENTCONFIG="$data/sound/ask.conf" pactl info >/dev/null 2>&1
}
if [ "$calls" != 1 ] && ! desktop_sound; then
  tones=(alice=440)
  if [ "$two" = 1 ]; then
    tones+=(bob=660)
  fi
  /usr/bin/python3 tests/testserver/privatesound.py --folder "$data/sound" "${tones[@]}" >"$data/sound.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do
    grep -q '^sound ready' "$data/sound.log" 2>/dev/null && break
    grep -q '^privatesound:' "$data/sound.log" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q '^sound ready' "$data/sound.log"; then
    tail -n 5 "$data/sound.log" >&2
    echo "try.sh: the clients' sound servers did not start" >&2
    exit 1
  fi
  for tone in "${tones[@]}"; do
    pulse_of[${tone%%=*}]="unix:$data/sound/${tone%%=*}/native"
  done
  echo "try.sh: no sound server here: each client has one of its own in $data/sound (a tone as microphone, its speaker recorded from <name>-speaker.monitor; to hear Alice's: parec --server=unix:$data/sound/alice/native -d alice-speaker.monitor --raw | pacat)"
fi
if [ "$calls" = 1 ]; then
  sip=$((base + 7))
  pulse=()
  if ! desktop_sound; then
    pulse=(--pulse "alice=440,bob=660")
    pulse_of[alice]="unix:$data/calls/pulse/alice/native"
    pulse_of[bob]="unix:$data/calls/pulse/bob/native"
  fi
  /usr/bin/python3 tests/voip/peers/callservice.py --port "$sip" --data "$data/calls" "${pulse[@]}" \
    >"$data/calls.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 300); do
    grep -q '^callservice' "$data/calls.log" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q '^callservice ready' "$data/calls.log"; then
    tail -n 5 "$data/calls.log" >&2
    echo "try.sh: the call service did not start (ports $sip to $((sip + 4)) taken? try --port-base)" >&2
    exit 1
  fi
  echo "try.sh: call service on 127.0.0.1:$sip: the SIP host, the media unit on $((sip + 1)), the far end on $((sip + 2)) (log: $data/calls.log)"
  if [ "${#pulse[@]}" -gt 0 ]; then
    echo "try.sh: no sound server here: each client has one of its own in $data/calls/pulse (a tone as microphone)"
  fi
  server_args+=(--mcu "127.0.0.1:$sip")
fi
/usr/bin/python3 tests/testserver/pexiserver.py "${server_args[@]}" >"$data/server.log" 2>&1 &
server_pid=$!
pids+=("$server_pid")
for _ in $(seq 600); do
  grep -q '^pexiserver ready' "$data/server.log" && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    tail -n 5 "$data/server.log" >&2
    echo "try.sh: the test chat server did not start (ports $https to $((base + 5)) taken? try --port-base)" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^pexiserver ready' "$data/server.log"; then
  # Where it stands, for whoever reads why: its state, the processor time it has had (user and
  # system, in clock ticks), and its stacks (it writes them on SIGUSR1).
  echo "try.sh: the server's state: $(cut -d' ' -f3 "/proc/$server_pid/stat" 2>/dev/null)," \
    "waiting in: $(cat "/proc/$server_pid/wchan" 2>/dev/null)," \
    "processor ticks: $(cut -d' ' -f14,15 "/proc/$server_pid/stat" 2>/dev/null)" >&2
  # Whether it waited for a processor (its schedstat: ns run, ns waiting runnable, turns), where it
  # may run and at what priority, and who had the processors meanwhile.
  echo "try.sh: the server's schedstat: $(cat "/proc/$server_pid/schedstat" 2>/dev/null)," \
    "$(grep -h -E '^(Cpus_allowed_list|voluntary_ctxt_switches|nonvoluntary_ctxt_switches)' "/proc/$server_pid/status" 2>/dev/null | tr -s '\t\n' '  ')" \
    "policy and nice: $(ps -o cls=,ni= -p "$server_pid" 2>/dev/null)," \
    "scheduling group: $(cat "/proc/$server_pid/autogroup" 2>/dev/null) $(grep -h -E ':cpu[,:]' "/proc/$server_pid/cgroup" 2>/dev/null | tr '\n' ' ')" >&2
  echo "try.sh: load $(cat /proc/loadavg); $(grep -H . /proc/pressure/cpu /proc/pressure/memory /proc/pressure/io 2>/dev/null | tr '\n' ';')" >&2
  busiest=$(ps -eLo pid,tid,cls,rtprio,ni,psr,pcpu,stat,comm --sort=-pcpu 2>/dev/null | head -n 16)
  echo "$busiest" >&2
  # The kernel shares the processors between sessions' groups first (a session's busy tests against
  # one server of another): the busiest processes' groups.
  echo "try.sh: their scheduling groups: $(echo "$busiest" | awk 'NR > 1 { print $1 }' | sort -u | while read -r pid; do
    echo -n "$pid $(cat "/proc/$pid/autogroup" 2>/dev/null); "; done)" >&2
  kill -USR1 "$server_pid" 2>/dev/null && sleep 1
  tail -n 40 "$data/server.log" >&2
  echo "try.sh: the test chat server did not start in time" >&2
  exit 1
fi
wait_ready "$data/storage.log" READY "the storage server (port $storage taken?)"
echo "try.sh: test chat server on 127.0.0.1:$https (its data: $data/server, log: $data/server.log)"
echo "try.sh: storage server of sent files on 127.0.0.1:$storage (what it keeps: $data/storage/store)"

# The program in a folder of its own, with the server-host file and the deployment beside it.
mkdir -p "$data/program"
ln -f "$program" "$data/program/pexichat" 2>/dev/null || cp -f "$program" "$data/program/pexichat"
# Its modules (sound, calls) are loaded from beside it.
for module in "$(dirname "$program")"/pexichat-*.so; do
  [ -e "$module" ] && ln -sf "$module" "$data/program/"
done
# The web-view program goes where the client starts it from (PexiWebBroswer/ beside it), as a copy:
# started through a link, its pages fail.
webview=$(dirname "$program")/PexiWebBroswer
if [ -d "$webview" ]; then
  rm -rf "$data/program/PexiWebBroswer"
  cp -RL "$webview" "$data/program/PexiWebBroswer"
else
  echo "try.sh: no web-view program in $webview: articles and pages will not open" >&2
fi
cp -f "$data/server/server_host" "$data/server/deployment.json" "$data/program/"
# The reachability probe asks the test server's host, not a name of the outside world; the server
# box finds the test server by its address or its id at the route's own port.
/usr/bin/python3 - "$data/program/deployment.json" "$data/server/server.json" <<'PYTHON'
import json, sys
with open(sys.argv[2], encoding='utf-8') as f:
    server = json.load(f)
with open(sys.argv[1], encoding='utf-8') as f:
    deployment = json.load(f)
deployment['reachabilityHost'] = server['host']
deployment['discoveryPort'] = server['https_port']
deployment.setdefault('tenantHosts', {})[server.get('server_id', 'pexitest')] = server['host']
with open(sys.argv[1], 'w', encoding='utf-8') as f:
    json.dump(deployment, f, indent=1)
PYTHON

# The keyring's password, the same for every run in this data folder, so that the next run unlocks
# the keyring this one made; only for the route's own keyrings.
keyring_secret=$data/keyring-secret
if [ ! -s "$keyring_secret" ]; then
  (umask 077 && /usr/bin/python3 -c 'import secrets; print(secrets.token_hex(16))' >"$keyring_secret")
fi
# bus_has ADDRESS NAME: whether NAME has an owner on the bus at ADDRESS.
bus_has() {
  dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null | grep -q 'boolean true'
}
# A runtime folder for each client (its single-instance socket and lock, the web-view link's
# socket, Qt's runtime files): in the data folder, named short (.ra for Alice, .rb for Bob), where
# its path is short enough for a local socket's address (35 bytes leave room for the longest name
# the client puts there); else a private folder of the temporary folder's, removed when the route
# ends.
runtime_folder() {
  local folder=$data/.r${1:0:1}
  if [ "${#folder}" -gt 35 ]; then
    folder=$(mktemp -d /tmp/pexi-try.XXXXXX)
  fi
  mkdir -p "$folder"
  chmod 700 "$folder"
  echo "$folder"
}
# start_client NAME USER TOKEN_PORT: a client with its own home folder, session bus and keyring.
# Everything the bus starts (the keyring among them) sees the client's home, never the caller's,
# and the keyring is made and unlocked here, so that no desktop prompt asks for its password.
start_client() {
  local home=$data/$1 bus address run=$data/$1/.run
  mkdir -p "$home" "$run"
  chmod 700 "$run"
  local session=(HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
    XDG_CACHE_HOME="$home/.cache")
  # The bus and its services get a runtime folder of their own.
  bus=$(env "${session[@]}" XDG_RUNTIME_DIR="$run" dbus-daemon --session --fork --print-address=1 --print-pid=1)
  pids+=("$(echo "$bus" | sed -n 2p)")
  address=$(echo "$bus" | sed -n 1p)
  if command -v gnome-keyring-daemon >/dev/null 2>&1; then
    env "${session[@]}" XDG_RUNTIME_DIR="$run" DBUS_SESSION_BUS_ADDRESS="$address" gnome-keyring-daemon --unlock --components=secrets \
      --foreground <"$keyring_secret" >"$data/$1-keyring.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
      bus_has "$address" org.freedesktop.secrets && break
      sleep 0.1
    done
    bus_has "$address" org.freedesktop.secrets ||
      echo "try.sh: the keyring of \"$1\" did not start (see $data/$1-keyring.log): passwords are not kept" >&2
  fi
  local sound=()
  if [ -n "${pulse_of[$1]:-}" ]; then
    sound=(PULSE_SERVER="${pulse_of[$1]}")
  fi
  local runtime
  runtime=$(runtime_folder "$1")
  [ "$runtime" = "$data/.r${1:0:1}" ] || short_runtimes+=("$runtime")
  env "${session[@]}" XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS="$address" PEXI_TOKEN_SERVICE_PORT="$3" \
    "${sound[@]}" "$data/program/pexichat" >"$data/$1.log" 2>&1 &
  client_pids+=($!)
  echo "try.sh: client \"$1\" signs in as $2 (its data folder: $home/.Dorvatine Desktop, log: $data/$1.log)"
}
# Without --password nothing listens on the clients' token ports, and they get no token.
start_client alice u13800000001 "$((base + 3))"
if [ "$two" = 1 ]; then
  start_client bob u13800000002 "$((base + 4))"
fi

# Two windows apart rather than one over the other. Where the screen holds two windows of their
# minimum width side by side, each gets half of it (less a margin for the window manager's frame),
# Alice on the left and Bob on the right, so neither covers the other's send button. On a narrower
# screen the first goes to the top left and the second to the bottom right, each a little inside
# the screen so that its title bar shows whatever the window manager makes of the position.
find_window() {
  xdotool search --all --onlyvisible --pid "$1" --name '^PexiChat$' 2>/dev/null | head -n 1
}
place_windows() {
  local first second screen_width screen_height min_width half width height
  first=$(find_window "$1")
  second=$(find_window "$2")
  [ -n "$first" ] && [ -n "$second" ] || return 0
  read -r screen_width screen_height < <(xdotool getdisplaygeometry)
  min_width=$(xwininfo -id "$first" -size 2>/dev/null |
    sed -n 's/.*[Pp]rogram supplied minimum size: \([0-9]*\) by.*/\1/p')
  half=$((screen_width / 2))
  width=$((half - 16))
  if [ "$width" -ge "${min_width:-680}" ]; then
    eval "$(xdotool getwindowgeometry --shell "$first" | grep -E '^HEIGHT=')"
    height=$((HEIGHT < screen_height - 64 ? HEIGHT : screen_height - 64))
    for window in "$first" "$second"; do
      timeout 5 xdotool windowsize --sync "$window" "$width" "$height" || true
    done
    timeout 5 xdotool windowmove --sync "$first" 0 32 || true
    timeout 5 xdotool windowmove --sync "$second" "$half" 32 || true
    return 0
  fi
  timeout 5 xdotool windowmove --sync "$first" 0 32 || true
  eval "$(xdotool getwindowgeometry --shell "$second" | grep -E '^(WIDTH|HEIGHT)=')"
  timeout 5 xdotool windowmove --sync "$second" "$((screen_width - WIDTH))" "$((screen_height - HEIGHT - 32))" || true
}

# login_screen_ready NAME PID: the client found the server and shows its first login page, in a
# window of its own; its window id, or nothing after a minute and a half.
login_screen_ready() {
  local window
  for _ in $(seq 450); do
    if grep -q 'server discovered' "$data/$1.log" 2>/dev/null && grep -q 'login step 0 shown' "$data/$1.log"; then
      window=$(find_window "$2")
      [ -n "$window" ] && { echo "$window"; return 0; }
    fi
    sleep 0.2
  done
  return 1
}
# log_count NAME TEXT: how many lines of the client's log hold TEXT.
log_count() {
  local n
  n=$(grep -c -F "$2" "$data/$1.log" 2>/dev/null) || true
  echo "${n:-0}"
}
# wait_log NAME TEXT COUNT: until the client's log holds TEXT in more than COUNT lines, for a
# minute; false after that.
wait_log() {
  for _ in $(seq 300); do
    [ "$(log_count "$1" "$2")" -gt "$3" ] && return 0
    sleep 0.2
  done
  return 1
}
# focus_window WINDOW: the window active, so that the keys typed next go to it; false when the
# window manager would not give it the focus.
focus_window() {
  for _ in $(seq 20); do
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
    timeout 5 xdotool windowactivate --sync "$1" 2>/dev/null || timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || true
    sleep 0.2
  done
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}
# still_focused NAME WINDOW: true while the client's window holds the focus; else says which window
# took it (and with it what was typed).
still_focused() {
  local active
  active=$(xdotool getactivewindow 2>/dev/null) || true
  [ "$active" = "$2" ] && return 0
  echo "try.sh: while typing into \"$1\", the window \"$(xdotool getwindowname "$active" 2>/dev/null)\" took the focus" >&2
  return 1
}
# sign_in_on_screen NAME WINDOW ACCOUNT PASSWORD: types what a user types on the login screens:
# Return on the first page, the account, its password. Each part goes to the client's window
# once it is active, and the account only once the account step has slid in: a busy client reads
# the keys late, and a step drops what comes while it slides. Returns once the client has taken
# the account and password and started to sign in.
sign_in_on_screen() {
  local shown
  shown=$(log_count "$1" 'login step 1 shown')
  focus_window "$2" || { echo "try.sh: the window of \"$1\" does not take the focus" >&2; return 0; }
  xdotool key Return
  wait_log "$1" 'login step 1 shown' "$shown" || { echo "try.sh: \"$1\" shows no account step; see $data/$1.log" >&2; return 0; }
  shown=$(log_count "$1" 'xmpp password login')
  focus_window "$2" || return 0
  xdotool type --delay 40 "$3"
  still_focused "$1" "$2" || return 0
  xdotool key Return
  focus_window "$2" || return 0
  xdotool type --delay 40 "$4"
  still_focused "$1" "$2" || return 0
  xdotool key Return
  wait_log "$1" 'xmpp password login' "$shown" ||
    echo "try.sh: \"$1\" did not start to sign in; see $data/$1.log" >&2
}
# online_users: the accounts the server sees online.
online_users() {
  curl -s "http://127.0.0.1:$control/state" | /usr/bin/python3 -c \
    'import json, sys; print(" ".join(json.load(sys.stdin).get("online", [])))' 2>/dev/null || true
}
if [ "$password" = 1 ]; then
  command -v xdotool >/dev/null 2>&1 || { echo "try.sh: --password types with xdotool, which is missing" >&2; exit 1; }
  # Every window first, placed where it stays: a window that comes up while another is typed into
  # takes the focus, and the keys with it.
  windows=()
  names=(alice bob)
  for i in "${!client_pids[@]}"; do
    window=$(login_screen_ready "${names[$i]}" "${client_pids[$i]}") ||
      echo "try.sh: client \"${names[$i]}\" shows no login screen to sign in on; see $data/${names[$i]}.log" >&2
    windows+=("$window")
  done
  if [ "$two" = 1 ]; then
    place_windows "${client_pids[0]}" "${client_pids[1]}" || true
  fi
  # One after the other, each as soon as the one before has taken what was typed.
  accounts=("13800000001 alice-pass" "13800000002 bob-pass")
  for i in "${!client_pids[@]}"; do
    [ -n "${windows[$i]}" ] || continue
    read -r account secret <<<"${accounts[$i]}"
    sign_in_on_screen "${names[$i]}" "${windows[$i]}" "$account" "$secret"
  done
fi

# Tells when the server sees the clients online. Sanitised clients on a busy machine can take
# over a minute to sign in.
expected=$([ "$two" = 1 ] && echo 2 || echo 1)
for _ in $(seq 300); do
  online=$(online_users)
  if [ "$(echo "$online" | wc -w)" -ge "$expected" ]; then
    if [ "$two" = 1 ] && command -v xdotool >/dev/null 2>&1; then
      place_windows "${client_pids[0]}" "${client_pids[1]}" || true
    fi
    echo "try.sh: online: $online. Ctrl+C stops the clients and the server."
    break
  fi
  sleep 0.5
done
[ "$(echo "${online:-}" | wc -w)" -ge "$expected" ] ||
  echo "try.sh: not every client is online after two and a half minutes; see the logs above" >&2

# Until Ctrl+C, or until every client has ended.
for pid in "${client_pids[@]}"; do
  wait "$pid" || true
done
