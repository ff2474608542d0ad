#!/usr/bin/env bash
# The Debian package on this machine: builds it, checks it with lintian, installs it with
# apt-get, checks its documents, metainfo, hardening and command line, runs the installed
# program on its own X server, checks its window and where it saved its settings, and removes
# it again. Needs root; leaves nothing installed.
set -uo pipefail
cpack=${1:?usage: test-deb.sh PATH/TO/cpack BUILD_FOLDER}
build=${2:?usage: test-deb.sh PATH/TO/cpack BUILD_FOLDER}

[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
for tool in apt-get dpkg dpkg-deb dpkg-shlibdeps lintian appstreamcli hardening-check man Xvfb openbox xdotool \
            xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
# What dpkg still holds of the package (installed, unpacked, configuration files...); empty when none.
package_state() { dpkg-query -W -f='${db:Status-Status}' zendrel 2>/dev/null | grep -v '^not-installed$'; }
if [ -n "$(package_state)" ]; then
  echo "SKIP: a zendrel package is already on this machine ($(package_state)); not replacing it"
  exit 77
fi
for file in /usr/bin/zendrel /usr/bin/zendrel.ini; do
  [ -e "$file" ] && { echo "SKIP: $file is already there; not overwriting it"; exit 77; }
done

export DEBIAN_FRONTEND=noninteractive
apt_options=(-y -q --no-install-recommends -o DPkg::Lock::Timeout=600)
work=$(mktemp -d)
pids=()
installed=0
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  if [ "$installed" -eq 1 ] && [ -n "$(package_state)" ]; then
    echo "cleanup: removing the zendrel package"
    apt-get purge "${apt_options[@]}" zendrel >/dev/null
  fi
  # Absent at the start, so any there now is this run's.
  rm -f /usr/bin/zendrel.ini
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

source "$(dirname "$0")/../tests/x11-session.sh"
exists() {  # exists FILE...
  for file in "$@"; do
    if [ -f "$file" ]; then echo "ok: installed $file"; else echo "FAIL: $file is missing"; failures=$((failures + 1)); fi
  done
}

# The package, built apart from the build folder so the test leaves nothing there.
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { echo "FAIL: cpack"; cat "$work/cpack.log"; exit 1; }
debs=("$work"/package/zendrel_*_amd64.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: cpack made no zendrel_*_amd64.deb"; cat "$work/cpack.log"; exit 1; }
deb=${debs[0]}
check "package name" "$(dpkg-deb -f "$deb" Package)" "zendrel"
check "section" "$(dpkg-deb -f "$deb" Section)" "utils"
check "maintainer" "$(dpkg-deb -f "$deb" Maintainer)" "Zendrel developers <zendrel@zendrel.invalid>"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 libxcb1 libxcb-randr0 qt6-qpa-plugins "fonts-horai-umefont | fonts-ipafont-gothic"; do
  contains "depends on $package" "$depends" "$package"
done
check "recommends Qt's Wayland platform" "$(dpkg-deb -f "$deb" Recommends)" "qt6-wayland"
contains "an extended description" "$(dpkg-deb -f "$deb" Description | sed -n 2p)" " Zendrel shows"
version=$(dpkg-deb -f "$deb" Version)

# Lintian, pedantic and with its informational tags: any error or warning fails.
lintian --pedantic --display-info "$deb" >"$work/lintian.log" 2>/dev/null
sed 's/^/  lintian: /' "$work/lintian.log"
check "lintian finds no error or warning" "$(grep -c '^[EW]:' "$work/lintian.log")" "0"

# What is installed before, all of which must still be there after the purge.
dpkg-query -W -f='${Package}\n' | sort >"$work/packages-before"
installed=1
apt-get install "${apt_options[@]}" "$deb" >"$work/apt.log" 2>&1 ||
  { echo "FAIL: apt-get install $deb"; cat "$work/apt.log"; exit 1; }
metainfo=/usr/share/metainfo/invalid.zendrel.Zendrel.metainfo.xml
exists /usr/bin/zendrel /usr/share/applications/zendrel.desktop \
  /usr/share/icons/hicolor/scalable/apps/zendrel.svg /usr/share/icons/hicolor/48x48/apps/zendrel.png \
  /usr/share/man/man1/zendrel.1.gz /usr/share/doc/zendrel/copyright /usr/share/doc/zendrel/changelog.gz "$metainfo"
check "the program is found on PATH" "$(command -v zendrel)" "/usr/bin/zendrel"
check "the icon is 48 by 48" \
  "$(od -An -tu1 -j16 -N8 /usr/share/icons/hicolor/48x48/apps/zendrel.png | tr -s ' ')" " 0 0 0 48 0 0 0 48"
if command -v desktop-file-validate >/dev/null; then
  check "the installed desktop entry is valid" "$(desktop-file-validate /usr/share/applications/zendrel.desktop 2>&1)" ""
fi

# Software centres: the metainfo valid without a single warning, naming the installed entry.
appstream=$(appstreamcli validate --no-net "$metainfo" 2>&1)
check "appstreamcli accepts the metainfo" "$?" "0"
sed 's/^/  appstreamcli: /' <<<"$appstream"
check "appstreamcli warns of nothing" "$(grep -c '^[EW]:' <<<"$appstream")" "0"
contains "the metainfo launches the desktop entry" "$(cat "$metainfo")" \
  '<launchable type="desktop-id">zendrel.desktop</launchable>'
check "the copyright file is machine-readable" "$(head -n 1 /usr/share/doc/zendrel/copyright)" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"

# Every document names the version the package carries.
version_in() {  # version_in WHAT TEXT
  contains "$1 names version $version" "$2" "$version"
}
version_in "the changelog's latest entry" "$(zcat /usr/share/doc/zendrel/changelog.gz | head -n 1)"
version_in "the metainfo's latest release" "$(grep -m 1 '<release ' "$metainfo")"
version_in "the man page's header" "$(zcat /usr/share/man/man1/zendrel.1.gz | grep -m 1 '^\.TH')"

# The man page formats without a complaint and holds the sections a user looks for.
page=$(MANWIDTH=80 man --warnings -l /usr/share/man/man1/zendrel.1.gz 2>"$work/man.log")
check "man -l formats the page" "$?" "0"
check "man -l has no complaint" "$(cat "$work/man.log")" ""
for section in NAME SYNOPSIS OPTIONS "SETTINGS FILE" FILES "PING AND PERMISSIONS" SIGNALS "EXIT STATUS"; do
  contains "the man page's section $section" "$page" $'\n'"$section"$'\n'
done

# Built with Debian's hardening, as this release's hardening-check judges it. Left out: x86
# control-flow marking, which the C start files of Debian 12 and 13 carry none of, so that no
# program linked with them can have it; and, where this release's tool asks for it on every
# architecture, AArch64 branch protection, which no other architecture has.
not_required=(--nocfprotection)
if [ "$(dpkg --print-architecture)" != arm64 ] && grep -q -- --nobranchprotection <<<"$(hardening-check --help 2>&1)"; then
  not_required+=(--nobranchprotection)
fi
hardening-check "${not_required[@]}" /usr/bin/zendrel >"$work/hardening.log" 2>&1
check "hardening-check ${not_required[*]} passes" "$?" "0"
sed 's/^/  /' "$work/hardening.log"
for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" "Read-only relocations" \
               "Immediate binding"; do
  contains "hardening-check finds $feature" "$(cat "$work/hardening.log")" "$feature: yes"
done

# The command line answered with no display at all: a program that tried to open its window
# would end with Qt's abort (134) instead.
while IFS='|' read -r arguments status stream text; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/zendrel $arguments \
    >"$work/stdout" 2>"$work/stderr"
  check "zendrel $arguments exits with $status" "$?" "$status"
  contains "zendrel $arguments prints on $stream" "$(cat "$work/$stream")" "$text"
done <<CASES
--help|0|stdout|Usage: zendrel [options]
-h|0|stdout|-v, --version
--version|0|stdout|zendrel $version
-v|0|stdout|zendrel $version
--bogus|2|stderr|Unknown option 'bogus'
-platform offscreen --bogus|2|stderr|Unknown option 'bogus'
stray|2|stderr|Unexpected argument 'stray'
|1|stderr|zendrel: no display: DISPLAY and WAYLAND_DISPLAY are unset
CASES
check "--version prints one line" "$(env -u DISPLAY /usr/bin/zendrel --version)" "zendrel $version"

# The installed program on a display of its own, as a user whose home is a scratch folder.
export XDG_RUNTIME_DIR="$work"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"
fresh_display

# The display given as Qt's own option, which the program leaves to Qt.
(cd "$HOME" && exec env -u DISPLAY /usr/bin/zendrel -display "$DISPLAY") 2>"$work/stderr" &
app=$!
pids+=($app)
wid=$(wait_for_window Zendrel)
if [ -n "$wid" ]; then
  echo "ok: the installed program shows its window"
  sleep 0.5
  check "window at its design place" "$(window_position "$wid")" "210,344"
  check "window width" "$(xwininfo -id "$wid" | awk '/Width:/ {print $NF}')" "136"
  contains "no taskbar button" "$(xprop -id "$wid" _NET_WM_STATE)" "_NET_WM_STATE_SKIP_TASKBAR"
else
  echo "FAIL: no Zendrel window appeared"
  cat "$work/stderr"
  failures=$((failures + 1))
fi

kill -TERM "$app"
wait "$app"
check "SIGTERM ends the program cleanly" "$?" "0"
settings="$XDG_CONFIG_HOME/zendrel/zendrel.ini"
if [ -f "$settings" ]; then
  contains "settings saved in the configuration folder" "$(tr -d '\r' <"$settings" | tr '\n' ' ')" \
    "SHARD=0 STAYONTOP=0 FONTCOLOR=-16777208 BACKCOLOR=-16777201 FORMX=210 FORMY=344 "
else
  check "settings saved in the configuration folder" "missing" "$settings"
fi
check "no settings beside the installed program" "$(ls /usr/bin/zendrel.ini 2>/dev/null)" ""

# Ping as an ordinary user of the installed package.
bash "$(dirname "$0")/test-installed-ping.sh" /usr/bin/zendrel
case $? in 0 | 77) ;; *) failures=$((failures + 1)) ;; esac

apt-get purge "${apt_options[@]}" zendrel >"$work/apt.log" 2>&1 ||
  { echo "FAIL: apt-get purge zendrel"; cat "$work/apt.log"; exit 1; }
check "the package is gone" "$(package_state)" ""
check "the purge removed no other package" \
  "$(dpkg-query -W -f='${Package}\n' | sort | comm -23 "$work/packages-before" - | tr '\n' ' ')" ""
for file in /usr/bin/zendrel /usr/share/applications/zendrel.desktop /usr/share/icons/hicolor/48x48/apps/zendrel.png \
            /usr/share/man/man1/zendrel.1.gz "$metainfo"; do
  check "$file removed" "$(ls "$file" 2>/dev/null)" ""
done

echo "$failures failed"
[ "$failures" -eq 0 ]
