#!/usr/bin/env bash
# Checks a Debian package of the client, then installs it and starts the client from where it was
# installed to its first window:
#   check_package.sh DEB [--root] [--lintian] [--helpers DIR]
#   check_package.sh --build DIR ...   the package of that build folder, made first (CPack)
# What is checked: its fields (name, version, the architecture of its programs, the system's
# certificate authorities in Depends), its files (the programs, the web-view folder, every module,
# the start script, the desktop entry with its Keywords and Chinese name, the icon at the sizes of a
# menu and a panel and the copyright file with the licences),
# that every ELF file in it is of the package's architecture, that the plugins of the meeting
# engine's GStreamer elements come with its Depends and, on a machine of that
# architecture, that every library they link belongs to a package of its Depends, every one of
# them installed here. Then the package is unpacked into a fresh folder, or with --root installed
# into a fresh Debian root with nothing but what its Depends bring (mmdebstrap, as root), and the
# client is started there by its start script, on an X display of its own, until its window
# shows; then the web-view program, with this script standing in for the client on its link
# (webview_link.py), opens a Chinese page of a loopback server, and its toolbar's Chinese labels
# and the page's text are read off the screen (tesseract). An arm64 package on another machine
# runs under qemu-user: --helpers names the arm64/ folder of its cross build (the qemu entry, the
# arm64 root and the preload); with --root its fresh root is an arm64 one, run through qemu.
# Debian's user and maintainer are checked for too: with --lintian, lintian finds no error and no
# warning, and every ELF file is stripped, its symbols in the pexichat-dbgsym package beside it; the
# toolkit's translations are in Depends; the installed client, run as root by the check, takes no
# updates of its own (a prepared update left in its data folder is removed) and writes no menu
# entry or link handler into the user's home. With --root, a newer version of the package
# (newer_package.py) is then installed with apt under a running client, which says that a restart
# takes it, and the package is purged: nothing of it stays in the root or in the user's home but
# the user's data folder.
# PEXI_PACKAGE_SHOT names a PNG file for a picture of the screen with that window, and
# PEXI_PACKAGE_WEBVIEW_SHOT one for the web view's, PEXI_PACKAGE_UPGRADE_SHOT one for the running
# client's after the newer version was installed.
# Prints what it checked; ends with "check_package: N passed, 0 failed" or the first failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

deb=
build=
root_install=0
lintian=0
helpers=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?--build needs a folder}; shift ;;
    --root) root_install=1 ;;
    --lintian) lintian=1 ;;
    --helpers) helpers=${2:?--helpers needs a folder}; shift ;;
    *) deb=$1 ;;
  esac
  shift
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
pass() { passed=$((passed + 1)); echo "PASS: $*"; }
fail() { echo "FAIL: $*" >&2; echo "check_package: $passed passed, 1 failed"; exit 1; }

if [ -n "$build" ]; then
  cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" > "$work/cpack.log" 2>&1 ||
    { tail -n 20 "$work/cpack.log" >&2; fail "CPack made no package of $build"; }
  deb=$(ls "$work"/out/pexichat_*.deb 2>/dev/null | head -n 1)
  rm -rf "$work/cpack"
  pass "made $(basename "$deb") of $build ($(du -m "$deb" | cut -f1) MB)"
fi
[ -f "$deb" ] || { echo "check_package: no package '$deb'" >&2; exit 2; }
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")

# The fields.
field() { dpkg-deb -f "$deb" "$1"; }
arch=$(field Architecture)
[ "$(field Package)" = pexichat ] || fail "the package is named '$(field Package)'"
version=$(sed -n 's/.*AppVersionStr = "\([0-9.]*\)".*/\1/p' "$source_dir/SourceFiles/core/version.h")
[ "$(field Version)" = "$version" ] || fail "its version is '$(field Version)', the program's $version"
case "$arch" in
  amd64) machine="Advanced Micro Devices X86-64" ;;
  arm64) machine="AArch64" ;;
  *) fail "architecture '$arch'" ;;
esac
depends=$(field Depends)
[ -n "$depends" ] || fail "no Depends"
depended=" $(echo "$depends" | tr ',' '\n' | sed 's/(.*//; s/ //g' | tr '\n' ' ') "
# Every HTTPS and TLS connection is verified against the system's authorities.
case "$depended" in *" ca-certificates "*) ;; *) fail "ca-certificates is not in Depends: $depends" ;; esac
# The toolkit's own dialogs in the client's language: a Recommends is left out by
# --no-install-recommends, and they were English beside the Chinese client.
case "$depended" in *" qttranslations5-l10n "*) ;; *) fail "qttranslations5-l10n is not in Depends: $depends" ;; esac
pass "fields: pexichat $version, $arch, $(echo "$depends" | tr ',' '\n' | wc -l) dependencies, ca-certificates and qttranslations5-l10n among them"

# The files, unpacked into a fresh folder.
folder=$work/folder
dpkg-deb -x "$deb" "$folder"
program_dir=$folder/usr/lib/pexichat
for file in usr/bin/pexichat usr/lib/pexichat/pexichat usr/lib/pexichat/Updater \
    usr/lib/pexichat/PexiWebBroswer/PexiChatWebBroswer usr/lib/pexichat/PexiWebBroswer/PexiChatWebBroswer.sh; do
  [ -f "$folder/$file" ] && [ -x "$folder/$file" ] || fail "$file is missing or not executable"
done
modules=$(cd "$program_dir" && ls pexichat-*.so 2>/dev/null | sort | tr '\n' ' ')
expected=$(sed -n 's/.*pexi_add_module([a-z_0-9]* \([a-z0-9-]*\).*/\1.so/p' $(find "$source_dir/SourceFiles" -name CMakeLists.txt) | sort | tr '\n' ' ')
[ -n "$modules" ] && [ "$modules" = "$expected" ] || fail "modules '$modules', the build makes '$expected'"
entry=$folder/usr/share/applications/dorvatinedesktop.desktop
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
grep -qx 'Exec=pexichat -- %u' "$entry" && grep -qx 'Icon=pexichat' "$entry" || fail "the desktop entry starts or shows something else"
# Found by a menu's search in either language, and named in Chinese as the client names its link.
zh_name=$(sed -n 's/^"lng_app_link_name" = "\(.*\)";$/\1/p' "$source_dir/SourceFiles/lang/langs/lang_zh.strings")
grep -q '^Keywords=.' "$entry" && grep -q '^Keywords\[zh_CN\]=.' "$entry" || fail "the desktop entry has no Keywords in English and Chinese"
grep -qxF "Name[zh_CN]=$zh_name" "$entry" && grep -q '^Comment\[zh_CN\]=.' "$entry" ||
  fail "the desktop entry has no Chinese name '$zh_name' and comment: $(grep '\[zh_CN\]' "$entry" | tr '\n' ' ')"
# The icon at the sizes a menu, a panel and a launcher ask of the icon theme (48 pixels at least for
# a menu), each of its own size, and at no other.
icon_sizes=(16 22 24 32 48 64 128 256)
for size in "${icon_sizes[@]}"; do
  icon=$folder/usr/share/icons/hicolor/${size}x${size}/apps/pexichat.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  [ "$(file -b "$icon" | cut -d, -f1-2)" = "PNG image data, $size x $size" ] || fail "the ${size}x${size} icon is $(file -b "$icon")"
done
shipped=$(cd "$folder/usr/share/icons/hicolor" && find . -type f | sort | tr '\n' ' ')
wanted=$(for size in "${icon_sizes[@]}"; do echo "./${size}x${size}/apps/pexichat.png"; done | sort | tr '\n' ' ')
[ "$shipped" = "$wanted" ] || fail "the icons are $shipped, not $wanted"
# The licences, as Debian's policy wants them: a machine-readable copyright file whose every
# licence named has its text or the place of it, the SIP library's GPL-3 among them.
copyright=$folder/usr/share/doc/pexichat/copyright
[ -f "$copyright" ] || fail "no /usr/share/doc/pexichat/copyright"
licences=$(python3 - "$copyright" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
paragraphs = [p for p in text.split("\n\n") if p.strip()]
assert paragraphs[0].startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"), "no format line"
named, given = set(), set()
for paragraph in paragraphs[1:]:
    fields = dict(re.findall(r"^([A-Za-z-]+):(.*)$", paragraph, re.M))
    licence = fields.get("License", "").strip()
    assert licence, "a paragraph without a licence: " + paragraph.split("\n")[0]
    if "Files" in fields:
        named.update(part.strip() for part in re.split(r" or | and ", licence))
    elif len(paragraph.split("\n")) > 2:
        given.add(licence)
missing = named - given
assert not missing, "licences without their text: " + ", ".join(sorted(missing))
assert "GPL-3" in named, "no GPL-3"
print(" ".join(sorted(named)))
PY
) || fail "the copyright file is not as Debian's policy wants it"
pass "files: the programs, the web-view folder, the modules ($modules), the entry (its Keywords and Chinese name), the icons (${icon_sizes[*]}) and the copyright file ($licences)"

# Every ELF file is of the package's architecture.
elfs=()
while IFS= read -r -d '' file; do
  if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    elfs+=("$file")
    got=$(readelf -h "$file" | sed -n 's/^ *Machine: *//p')
    [ "$got" = "$machine" ] || fail "${file#"$folder"/} is for '$got', the package for $arch"
  fi
done < <(find "$folder" -type f -print0)
pass "${#elfs[@]} ELF files, all for $machine"

if [ "$lintian" = 1 ]; then
  # As Debian ships programs: stripped, each linked to its symbols by its build ID, and those in the
  # debug package made beside it.
  dbgsym=$(dirname "$deb")/pexichat-dbgsym_${version}_${arch}.ddeb
  [ -f "$dbgsym" ] || fail "no debug package $dbgsym"
  debug_files=" $(dpkg-deb -c "$dbgsym" | awk '{ print $6 }' | tr '\n' ' ') "
  for file in "${elfs[@]}"; do
    sections=$(readelf -SW "$file")
    case "$sections" in *" .symtab "*) fail "${file#"$folder"/} is not stripped" ;; esac
    case "$sections" in *" .gnu_debuglink "*) ;; *) fail "${file#"$folder"/} has no debug link" ;; esac
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *//p')
    case "$debug_files" in *" ./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug "*) ;;
      *) fail "the debug package has no symbols of ${file#"$folder"/} ($id)" ;; esac
  done
  report=$(lintian "$deb" 2>&1 | grep -E '^[EW]: ' || true)
  [ -z "$report" ] || fail "lintian: $report"
  pass "lintian: no error and no warning; the ${#elfs[@]} ELF files stripped, their symbols in $(basename "$dbgsym")"
fi

# The GStreamer elements the meeting engine makes by name (avd/avd_media.cpp), and those
# its webrtcbin makes inside: their plugins are loaded, not linked, so the libraries say nothing of
# them. Each is looked up in this machine's GStreamer (the packages are named the same on every
# architecture); the package of its plugin is in Depends.
elements=(webrtcbin nicesrc nicesink dtlssrtpenc dtlssrtpdec rtpbin rtpfunnel sctpenc
  opusenc opusdec rtpopuspay rtpopusdepay vp8enc vp8dec rtpvp8pay rtpvp8depay
  pulsesrc pulsesink level volume audioconvert audioresample videoconvert videoscale videorate
  videotestsrc v4l2src decodebin appsink tee queue capsfilter fakesink)
plugins=()
for element in "${elements[@]}"; do
  file=$(gst-inspect-1.0 "$element" 2>/dev/null | sed -n 's/^ *Filename *//p')
  [ -n "$file" ] || fail "GStreamer has no element $element on this machine"
  owner=$(dpkg-query -S "$file" 2>/dev/null || dpkg-query -S "$(readlink -f "$file")" 2>/dev/null || true)
  owner=${owner%%:*}
  [ -n "$owner" ] || fail "no package holds $file ($element)"
  case "$depended" in *" $owner "*) ;; *) fail "$element ($owner) is not in Depends: $depends" ;; esac
  case " ${plugins[*]} " in *" $owner "*) ;; *) plugins+=("$owner") ;; esac
done
pass "the meeting engine's ${#elements[@]} GStreamer elements are of packages in Depends (${plugins[*]})"

# On a machine of its architecture: what they link is in Depends, and Depends is installed here.
native=0
[ "$(dpkg --print-architecture)" = "$arch" ] && native=1
if [ "$native" = 1 ]; then
  for package in $depended; do
    case "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" in
      *"ok installed") ;;
      *) fail "$package of Depends is not installed here" ;;
    esac
  done
  own=" $(for f in "${elfs[@]}"; do basename "$f"; done | tr '\n' ' ') "
  triplet=$(gcc -print-multiarch)
  count=0
  for library in $(for f in "${elfs[@]}"; do readelf -dW "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; done | sort -u) \
      libSDL2-2.0.so.0 libleveldb.so.1d libcrypto.so.3; do
    case "$own" in *" $library "*) continue ;; esac
    path=$(ldconfig -p | awk -v l="$library" -v t="$triplet" '$1 == l && $NF ~ t && !p { p = $NF } END { print p }')
    [ -n "$path" ] || fail "$library is not on this machine"
    owner=$(dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "$(readlink -f "$path")" 2>/dev/null || true)
    owner=${owner%%:*}
    [ -n "$owner" ] || fail "no package holds $path"
    case "$depended" in *" $owner "*) ;; *) fail "$library ($owner) is not in Depends: $depends" ;; esac
    count=$((count + 1))
  done
  pass "the $count libraries linked or loaded are of packages in Depends, all installed here"
fi

# Installed, the client starts from there to its first window. The start script, on the search
# path, runs the program by its full path, from which it finds its folder.
prefix=$folder/usr
run=()
if [ "$root_install" = 1 ]; then
  [ "$(id -u)" = 0 ] || fail "--root installs the package into a fresh root as root"
  [ "$native" = 1 ] || [ -f "$helpers/binfmt" ] ||
    fail "an $arch root on this machine runs under qemu: --helpers names the arm64/ folder of its build"
  # The package goes in by apt inside the root, as a user's apt installs it (mmdebstrap's own
  # --include of a file is not seen by the root's dpkg).
  sources=()
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [ -f "$file" ] && grep -Eq '^[[:space:]]*(deb|URIs:)' "$file"; then sources+=("$file"); fi
  done
  strap=(mmdebstrap --quiet --variant=apt)
  if [ "$native" = 0 ]; then
    # The root's programs run through qemu, in a namespace whose kernel hands them to it (the
    # machine's own settings stay as they are); a process namespace of its own lets it mount /proc
    # there (no /sys: that would need a network namespace too).
    . "$source_dir/scripts/arm64-namespace.sh"
    strap=(arm64_namespace "$helpers/binfmt" unshare --pid --fork --mount-proc
      mmdebstrap --quiet --mode=root --arch="$arch" --variant=apt --skip=chroot/mount/sys,check/qemu)
  fi
  "${strap[@]}" --customize-hook="copy-in $deb /tmp" \
    --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/'"$(basename "$deb")" \
    bookworm "$work/root" "${sources[@]}" > "$work/mmdebstrap.log" 2>&1 ||
    { tail -n 20 "$work/mmdebstrap.log" >&2; fail "mmdebstrap could not install the package into a fresh $arch root"; }
  packages=$(grep -c '^Package: ' "$work/root/var/lib/dpkg/status")
  pass "installed into a fresh $arch Debian root with what its Depends bring ($packages packages, $(du -sm "$work/root" | cut -f1) MB)"
  # The authorities every connection is verified against are there, as their package makes them.
  grep -q '^Status: install ok installed' <(sed -n '/^Package: ca-certificates$/,/^$/p' "$work/root/var/lib/dpkg/status") &&
    [ "$(grep -c 'BEGIN CERTIFICATE' "$work/root/etc/ssl/certs/ca-certificates.crt" 2>/dev/null)" -gt 100 ] ||
    fail "the fresh root has no certificate authorities (ca-certificates)"
  pass "the fresh root has the system's certificate authorities ($(grep -c 'BEGIN CERTIFICATE' "$work/root/etc/ssl/certs/ca-certificates.crt") in /etc/ssl/certs)"
  mkdir -p "$work/root/tmp/.X11-unix" "$work/root/home/user"
  prefix=/usr
  if [ "$native" = 1 ]; then
    run=(unshare --mount --fork bash -c 'mount --bind /tmp/.X11-unix "$0/tmp/.X11-unix" && exec chroot "$0" "$@"' "$work/root")
  else
    # The root was made in a user namespace, where no device node can be made: the machine's are
    # lent (without them the web view's engine ended at its start under qemu).
    run=(arm64_namespace "$helpers/binfmt" unshare --pid --fork --mount-proc bash -c \
      'mount --bind /tmp/.X11-unix "$0/tmp/.X11-unix" && mount --rbind /dev "$0/dev" && mount -t proc proc "$0/proc" &&
       exec chroot "$0" "$@"' "$work/root")
  fi
elif [ "$native" = 0 ]; then
  [ -f "$helpers/qemu.env" ] || fail "an $arch package on this machine runs under qemu: --helpers names the arm64/ folder of its build"
  # shellcheck source=/dev/null
  set -a; . "$helpers/qemu.env"; set +a
  run=(arm64_namespace "$helpers/binfmt")
fi
# A session bus of its own for the client, where the machine has one to start: a fresh root has
# none, as a desktop without one.
bus=(dbus-run-session --)
[ "$root_install" = 1 ] && bus=()

home=$work/root/home/user
[ "$root_install" = 1 ] || home=$work/home
mkdir -p "$home"
# A user's home where the client once wrote its own menu entry and KDE protocol files, and an update
# prepared by an earlier run in its data folder, one version newer.
data="$home/.Dorvatine Desktop"
mkdir -p "$home/.local" "$home/.kde4" "$data/zupdates/temp/zdata"
app_version=$(sed -n 's/.*AppVersion = \([0-9]*\);.*/\1/p' "$source_dir/SourceFiles/core/version.h")
python3 -c 'import struct, sys; open(sys.argv[1], "wb").write(struct.pack("<I", int(sys.argv[2]) + 1))' \
  "$data/zupdates/temp/zdata/version" "$app_version"
printf 1 > "$data/zupdates/temp/ready"
# Files outside the user's data folder that name the package or its entry.
leftovers() {
  find "$home" -path "$data" -prune -o -type f -print | while IFS= read -r file; do
    if printf '%s\n' "$file" | grep -qiE 'pexichat|dorvatine' || grep -qiE 'pexichat|dorvatine' "$file" 2>/dev/null; then
      echo "${file#"$home"/}"
    fi
  done
}
inner_home=$home
[ "$root_install" = 1 ] && inner_home=/home/user
export work prefix inner_home source_dir data bus_command="${bus[*]}"
# A display of its own, open to every client (the one in a fresh root has not its key); the client
# out of the sanitizers' leak check, which is not what is checked here.
xvfb-run -a -s "-screen 0 1280x1024x24 -ac" bash -c '
  set -u
  . "$source_dir/scripts/arm64-namespace.sh"
  # A process group of its own, ended whole: ended alone, the bus runner left its bus running
  # (the emulated root'"'"'s runner is a function of this shell, ended as before).
  group=(setsid)
  [ $# -gt 0 ] && group=()
  "${group[@]}" "$@" env HOME="$inner_home" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb DISPLAY="$DISPLAY" \
    $bus_command "$prefix/bin/pexichat" > "$work/client.log" 2>&1 &
  client=$!
  for _ in $(seq 600); do
    if window=$(xdotool search --onlyvisible --name "^PexiChat$" 2>/dev/null | head -n 1) && [ -n "$window" ]; then
      xdotool getwindowgeometry "$window" > "$work/window"
      if [ -n "${PEXI_PACKAGE_SHOT:-}" ]; then
        sleep 3
        ffmpeg -loglevel error -y -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$PEXI_PACKAGE_SHOT" || true
      fi
      # The desktop registration runs once the window is painted, beside the rest (slow under qemu).
      for _ in $(seq 240); do
        grep -rqF "nothing registered for the user" "$data/DebugLogs" 2>/dev/null && break
        grep -qF "nothing registered for the user" "$work/client.log" 2>/dev/null && break
        kill -0 "$client" 2>/dev/null || break
        sleep 0.5
      done
      break
    fi
    kill -0 "$client" 2>/dev/null || break
    sleep 0.5
  done
  signal() { kill "-$1" -- -"$client" 2>/dev/null || kill "-$1" "$client" 2>/dev/null; }
  signal TERM
  for _ in $(seq 100); do signal 0 || break; sleep 0.1; done
  signal KILL
  true' _ "${run[@]}" || true
if [ ! -s "$work/window" ]; then
  tail -n 20 "$work/client.log" >&2
  fail "the installed client showed no window"
fi
log=$(grep -rh "exe dir: " "$home/.Dorvatine Desktop" 2>/dev/null | head -n 1 || true)
[ -n "$log" ] || log=$(grep -h "exe dir: " "$work/client.log" | head -n 1 || true)
case "$log" in
  *"exe dir: $prefix/lib/pexichat/"*) ;;
  *) fail "the client did not find its folder $prefix/lib/pexichat/: '$log'" ;;
esac
pass "the installed client started from $prefix/bin/pexichat to its first window ($(sed -n 's/^ *Geometry: //p' "$work/window"))"

# The package's folder is the package manager's: the client, here run as root, who may write there,
# takes no update of its own (the prepared one is removed, none is looked for) and leaves the menu
# entry and the link handlers to the package.
client_log=$(cat "$data"/DebugLogs/*.txt "$work/client.log" 2>/dev/null || true)
grep -qF "Update Info: the program folder '$prefix/lib/pexichat/' is a package's, updates come from the system's package manager" \
  <<<"$client_log" || fail "the installed client did not leave its updates to the package manager: $(grep -F 'Update ' <<<"$client_log" | head -n 5)"
[ ! -e "$data/zupdates" ] || fail "the update an earlier run prepared was left in $data/zupdates"
grep -qF "App Info: the package's menu entry and link handlers stand, nothing registered for the user" <<<"$client_log" ||
  fail "the installed client did not leave the menu entry to the package: $(grep -F 'App Info: ' <<<"$client_log" | grep -iE 'desktop|protocol|command' | head -n 5)"
written=$(leftovers)
[ -z "$written" ] || fail "the installed client wrote into the user's home: $written"
pass "the installed client, run as $(id -un), left its updates to the package manager (the prepared one removed) and wrote nothing into the user's home"

# The web-view program, as the client starts it for an article: this script stands in for the
# client on its link and sends the configuration with the client's Chinese labels, then a Chinese
# page of a loopback server. Its toolbar and the page are read off the screen: on a system with
# only what Depends brings, a face for Chinese is the program's own.
page_dir=$work/page
mkdir -p "$page_dir"
page_text=中文正文在网页里
printf '<html><head><meta charset="utf-8"><title>文章</title></head><body style="font-size:28px"><h1>%s</h1></body></html>\n' \
  "$page_text" > "$page_dir/article.html"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 "$port" --directory "$page_dir" > "$work/pages.log" 2>&1 &
pages=$!
trap 'kill "$pages" 2>/dev/null || true; rm -rf "$work"' EXIT
# The link's socket goes into the runtime folder the program is given: private, as the program wants it.
if [ "$root_install" = 1 ]; then
  runtime_inner=/run/pexichat-check
  runtime=$work/root$runtime_inner
  webview_folder=/usr/lib/pexichat/PexiWebBroswer
else
  runtime=$work/runtime
  runtime_inner=$runtime
  webview_folder=$(realpath "$folder/usr/lib/pexichat/PexiWebBroswer")
fi
mkdir -p "$runtime"
chmod 700 "$runtime"
export runtime_inner webview_folder page_url="http://127.0.0.1:$port/article.html" page_text
xvfb-run -a -s "-screen 0 1280x1024x24 -ac" bash -c '
  set -u
  . "$source_dir/scripts/arm64-namespace.sh"
  python3 "$source_dir/tests/packaging/webview_link.py" "$webview_folder" "$0" \
    "$source_dir/SourceFiles/lang/langs/lang_zh.strings" "$page_url" > "$work/link.log" 2>&1 &
  link=$!
  for _ in $(seq 50); do [ -s "$work/link.log" ] && break; sleep 0.1; done
  "$@" env HOME="$inner_home" XDG_RUNTIME_DIR="$runtime_inner" ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=xcb \
    DISPLAY="$DISPLAY" "$prefix/lib/pexichat/PexiWebBroswer/PexiChatWebBroswer.sh" > "$work/webview.log" 2>&1 &
  webview=$!
  labels=$(head -n 1 "$work/link.log")
  window=
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --classname PexiChatWebBroswer 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    kill -0 "$webview" 2>/dev/null || break
    sleep 0.5
  done
  # Read until the labels and the page are all there (the page may take its time under qemu).
  if [ -n "$window" ]; then
    : > "$work/toolbar.txt"
    for _ in $(seq 30); do
      sleep 3
      eval "$(xdotool getwindowgeometry --shell "$window")"
      ffmpeg -loglevel error -y -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/webview.png" || continue
      # The toolbar: white text on grey, read as dark on light, enlarged three and four times (a
      # small character read wrong at one size reads right at the other; empty boxes never read
      # as the labels); the page: dark on white.
      for scale in 3 4; do
        ffmpeg -loglevel error -y -i "$work/webview.png" \
          -vf "crop=$WIDTH:40:$X:$Y,scale=iw*$scale:ih*$scale:flags=bicubic,negate,format=gray" "$work/toolbar.png" &&
          OMP_THREAD_LIMIT=1 tesseract "$work/toolbar.png" stdout -l chi_sim --psm 6 2>/dev/null | tr -d "[:space:]" >> "$work/toolbar.txt"
        echo >> "$work/toolbar.txt"
      done
      ffmpeg -loglevel error -y -i "$work/webview.png" -vf "crop=$WIDTH:$((HEIGHT - 40)):$X:$((Y + 40)),format=gray" \
        "$work/page.png" &&
        OMP_THREAD_LIMIT=1 tesseract "$work/page.png" stdout -l chi_sim --psm 6 2>/dev/null | tr -d "[:space:]" > "$work/page.txt"
      read_all=1
      for label in $labels; do grep -qF "$label" "$work/toolbar.txt" || read_all=0; done
      grep -qF "$page_text" "$work/page.txt" || read_all=0
      [ "$read_all" = 1 ] && break
    done
    [ -n "${PEXI_PACKAGE_WEBVIEW_SHOT:-}" ] && cp "$work/webview.png" "$PEXI_PACKAGE_WEBVIEW_SHOT"
    echo "$window" > "$work/webview.window"
  fi
  kill -TERM "$webview" "$link" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$webview" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$webview" 2>/dev/null
  true' "$runtime" "${run[@]}" || true
kill "$pages" 2>/dev/null || true
if [ ! -s "$work/webview.window" ]; then
  tail -n 20 "$work/webview.log" >&2
  fail "the installed web view showed no window"
fi
grep -q '^shown$' "$work/link.log" || { tail -n 20 "$work/webview.log" >&2; fail "the installed web view did not connect to its link"; }
grep -q 'GET /article.html' "$work/pages.log" || fail "the installed web view did not ask for its page"
labels=$(head -n 1 "$work/link.log")
for label in $labels; do
  grep -qF "$label" "$work/toolbar.txt" ||
    fail "the web view's toolbar reads '$(tail -n 2 "$work/toolbar.txt" | tr '\n' ' ')', not its label $label (of: $labels)"
done
grep -qF "$page_text" "$work/page.txt" || fail "the web view's page reads '$(head -c 200 "$work/page.txt")', not $page_text"
pass "the installed web view opened a page of a loopback server, its toolbar reads $labels and the page $page_text"

if [ "$root_install" = 1 ]; then
  # The toolkit's translations came with Depends, without Recommends.
  [ -f "$work/root/usr/share/qt5/translations/qtbase_zh_CN.qm" ] || fail "the fresh root has no Chinese translation of the toolkit"
  pass "the toolkit's Chinese translations are installed (qttranslations5-l10n)"

  # A newer version installed with apt under a running client: the client goes on as its own
  # version and says that a restart takes the new one.
  newer=$(python3 "$here/newer_package.py" "$deb" "$work/root/tmp/newer.deb") || fail "no newer package could be made of $deb"
  export home data newer version
  xvfb-run -a -s "-screen 0 1280x1024x24 -ac" bash -c '
    set -u
    . "$source_dir/scripts/arm64-namespace.sh"
    "$@" env HOME="$inner_home" QT_QPA_PLATFORM=xcb DISPLAY="$DISPLAY" "$prefix/bin/pexichat" > "$work/running.log" 2>&1 &
    client=$!
    window=
    for _ in $(seq 600); do
      window=$(xdotool search --onlyvisible --name "^PexiChat$" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
      kill -0 "$client" 2>/dev/null || break
      sleep 0.5
    done
    if [ -n "$window" ] && "$@" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/newer.deb \
        > "$work/upgrade.log" 2>&1; then
      echo "$window" > "$work/upgraded"
      for _ in $(seq 600); do
        grep -rqF "App Info: version $newer is installed in" "$data/DebugLogs" && break
        kill -0 "$client" 2>/dev/null || break
        sleep 0.5
      done
      # The box it shows over its window, read off the screen: the window enlarged twice.
      : > "$work/upgraded.txt"
      for _ in $(seq 10); do
        sleep 2
        eval "$(xdotool getwindowgeometry --shell "$window")"
        ffmpeg -loglevel error -y -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$work/upgraded.png" &&
          ffmpeg -loglevel error -y -i "$work/upgraded.png" -vf "crop=$WIDTH:$HEIGHT:$X:$Y,scale=iw*2:ih*2,format=gray" \
            "$work/box.png" &&
          OMP_THREAD_LIMIT=1 tesseract "$work/box.png" stdout -l chi_sim --psm 6 2>/dev/null | tr -d "[:space:]" > "$work/upgraded.txt"
        grep -qF "重新启动后使用新版本" "$work/upgraded.txt" && break
      done
      [ -n "${PEXI_PACKAGE_UPGRADE_SHOT:-}" ] && cp "$work/upgraded.png" "$PEXI_PACKAGE_UPGRADE_SHOT"
    fi
    signal() { kill "-$1" -- -"$client" 2>/dev/null || kill "-$1" "$client" 2>/dev/null; }
    signal TERM
    for _ in $(seq 100); do signal 0 || break; sleep 0.1; done
    signal KILL
    true' _ "${run[@]}" || true
  [ -s "$work/upgraded" ] || { tail -n 20 "$work/upgrade.log" "$work/running.log" >&2 2>/dev/null; fail "$newer could not be installed under the running client"; }
  said=$(grep -rhF "App Info: version $newer is installed in" "$data/DebugLogs" | head -n 1 || true)
  case "$said" in
    *"App Info: version $newer is installed in '/usr/lib/pexichat' under this running $version: a restart takes it"*) ;;
    *) fail "the running $version did not notice $newer installed under it: '$said'" ;;
  esac
  grep -qF "重新启动后使用新版本" "$work/upgraded.txt" ||
    fail "the running client showed no box that a restart takes $newer (the screen read '$(cat "$work/upgraded.txt")')"
  installed=$(sed -n '/^Package: pexichat$/,/^$/s/^Version: //p' "$work/root/var/lib/dpkg/status")
  [ "$installed" = "$newer" ] || fail "apt installed '$installed', not $newer"
  pass "$newer installed with apt under the running $version, which said that a restart takes it (its box: 重新启动后使用新版本)"

  # Purged, nothing of it stays: not in the root, not in the user's home but the user's own data.
  "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq pexichat > "$work/purge.log" 2>&1 ||
    { tail -n 20 "$work/purge.log" >&2; fail "apt could not purge the package"; }
  [ ! -e "$work/root/usr/lib/pexichat" ] && [ ! -e "$work/root/usr/bin/pexichat" ] &&
    [ ! -e "$work/root/usr/share/applications/dorvatinedesktop.desktop" ] || fail "the purge left files of the package in the root"
  left=$(leftovers)
  [ -z "$left" ] || fail "the purge left in the user's home: $left"
  pass "purged: nothing of the package in the root, nothing in the user's home but its data folder ($(find "$data" -type f | wc -l) files)"
fi
echo "check_package: $passed passed, 0 failed"
