#!/usr/bin/env bash
# Runs the cross-built Windows program and its core tests under 32-bit Wine on a virtual X display
# with a window manager: the GoogleTest binaries, the echo through the real icmp.dll (also to a
# host that answers with an ICMP error, in a network of its own), and the window itself, also with
# a screen reader's flag set and with the system clock moved past 2038. Beside it in ui/win32/:
# cross-build.sh builds what it runs, qemu-i386.sh and own-namespaces.sh give it 32-bit Wine where
# the kernel cannot run 32-bit code.
# Exit 0 when all passed, 77 when the cross compiler, Wine or the X tools are missing (or a part
# could not run and the rest passed), 1 otherwise.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "${1:?usage: test-under-wine.sh SOURCE_DIR BUILD_DIR}" && pwd)
build_dir=$(cd "${2:?usage: test-under-wine.sh SOURCE_DIR BUILD_DIR}" && pwd)
work=$(mkdir -p "$build_dir/win32" && cd "$build_dir/win32" && pwd)
# The real-X tests' helpers: the display, the waits, the checks. Their "app" is a PID, which no
# helper used here is left to default to: the program's folder is app_dir.
source "$source_dir/tests/x11-session.sh"

skip() { echo "SKIP: $*"; exit 77; }
need_tools cmake ninja Xvfb openbox xdotool xprop xwininfo import g++
command -v i686-w64-mingw32-g++-posix >/dev/null || skip "the i686 MinGW-w64 compiler (g++-mingw-w64-i686) is not installed"
[ -x /usr/lib/wine/wine ] || [ -x /usr/lib/wine/wine64 ] || skip "Wine is not installed"

runs_32bit_wine() { [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; }
can_own_namespaces() { bash "$here/own-namespaces.sh" true 2>/dev/null; }

# 32-bit Windows code runs natively where the kernel runs 32-bit code, elsewhere through qemu-i386,
# in namespaces of this run's own (ZENDREL_WINE_QEMU, set there, names the qemu folder). Only where
# neither can be had are the same sources tested as a 64-bit build under 64-bit Wine, and the
# 32-bit program only built.
if [ -n "${ZENDREL_WINE_QEMU:-}" ]; then
  runs_32bit_wine || { echo "FAIL: 32-bit Wine does not run through qemu-i386"; exit 1; }
  echo "NOTE: this machine cannot run 32-bit code: 32-bit Wine runs through $("$ZENDREL_WINE_QEMU/usr/bin/qemu-i386" --version | head -n 1)"
  arch=win32 wine=/usr/lib/wine/wine target=i686
elif runs_32bit_wine; then
  arch=win32 wine=/usr/lib/wine/wine target=i686
else
  why=""
  if [ ! -x /usr/lib/wine/wine ]; then
    why="32-bit Wine (wine32) is not installed"
  elif ! can_own_namespaces; then
    why="no user namespace can be made here for a binfmt_misc of its own"
  elif ! qemu=$(bash "$here/qemu-i386.sh" "$work"); then
    why=$qemu  # what went wrong
  else
    exec env ZENDREL_WINE_QEMU="$qemu" bash "$here/own-namespaces.sh" --qemu "$qemu" bash "$0" "$source_dir" "$build_dir"
  fi
  if [ -x /usr/lib/wine/wine64 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    arch=win64 wine=/usr/lib/wine/wine64 target=x86_64
    echo "NOTE: this machine cannot run 32-bit code and $why: the 32-bit program is only built,"
    echo "NOTE: and the same sources are tested as a 64-bit build under 64-bit Wine."
  else
    skip "this machine cannot run 32-bit code, $why, and 64-bit Wine or g++-mingw-w64-x86-64 is missing"
  fi
fi

echo "== building (tests: $arch)"
if [ "$arch" = win64 ]; then
  bash "$here/cross-build.sh" "$source_dir" "$work/i686" i686 || { echo "FAIL: the 32-bit build"; exit 1; }
fi
cross="$work/$arch"
bash "$here/cross-build.sh" "$source_dir" "$cross" "$target" "$wine" || { echo "FAIL: the $arch build"; exit 1; }

pids=()
cleanup() {
  WINEPREFIX="$work/prefix-$arch" /usr/lib/wine/wineserver -k 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

# An ICMP error reply through icmp.dll needs a network of its own (error-reply-under-wine.sh). Where
# this whole run has one (through qemu-i386), it runs there with the run's Wine, after the core
# tests. Elsewhere it runs in namespaces of its own, beside the rest, with a Wine server and a new
# prefix of its own: a Wine server started out here would send its echoes from the machine's
# network, and a prefix that a run cut short left behind may lack its services.
error_reply=("$source_dir" "$cross/tests/win32/echo_test.exe" "$wine" "$work/error-reply")
skipped_parts=()
if ! command -v python3 >/dev/null; then
  error_reply_job=no-python
elif [ -n "${ZENDREL_WINE_QEMU:-}" ]; then
  error_reply_job=here
elif can_own_namespaces; then
  rm -rf "$work/error-reply" && mkdir -p "$work/error-reply"
  WINEPREFIX="$work/error-reply/prefix-$arch" WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    bash "$here/own-namespaces.sh" bash "$here/error-reply-under-wine.sh" --own-wine "${error_reply[@]}" \
    >"$work/error-reply/output" 2>&1 &
  error_reply_job=$!
  pids+=("$error_reply_job")
else
  error_reply_job=none
fi

# The display first: a Wine server started without one cannot make windows later. The window
# checks run with a window manager, as on a desktop: Wine 10 gives a window its taskbar state only
# through one. The work folder stays between runs; the window manager's log is this run's alone.
rm -f "$work/openbox.log"
fresh_display
export WINEARCH=$arch WINEPREFIX="$work/prefix-$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

echo "== preparing the Wine prefix"
timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
# The window's font under both its names, mapped to Ume P Gothic, made with the design face's
# widths (else text draws as boxes); the relay trace, when asked for, names only the call that
# gives the window's labels their texts; and no screen reader, whatever a run cut short left.
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"MS PGothic"="Ume P Gothic"\r\n"ＭＳ Ｐゴシック"="Ume P Gothic"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Debug]\r\n"RelayInclude"="user32.SetWindowTextW"\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Accessibility\\Blind Access]\r\n"On"="0"\r\n' |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$work/prefix.reg"
"$wine" regedit /S "$work/prefix.reg" >/dev/null 2>&1

echo "== core tests under Wine (the echo test pings 127.0.0.1 through icmp.dll)"
# A test that hangs (seen once in a dozen runs under qemu-i386, with no output: Wine buffers it)
# is run again; one that fails is not.
ctest --test-dir "$cross" --output-on-failure --timeout 150 --repeat after-timeout:2 || failures=$((failures + 1))

# Under emulation on a loaded machine a step may take many seconds: every step waits for what
# it needs (a window mapped, a place reached, a file written, a process ended), up to a limit
# (wait_until, from the real-X tests' helpers sourced above).
# xdotool's search was seen to hang for good while Wine made its windows: each try is cut short.
search_timeout=10
window_shown() { wid=$(visible_window Zendrel); [ -n "$wid" ]; }  # sets wid
shown_windows() { timeout "$search_timeout" xdotool search --onlyvisible --class . 2>/dev/null | wc -l; }
settings_are() { [ "$(saved_settings "${2:-$app_dir}")" = "$1" ]; }  # settings_are LINES [FOLDER]

# Chooses from the clock's menus by keys, from a known state whatever the pointer did before: the
# pointer goes off every menu (a menu that opens over it takes the entry under it for the chosen
# one: Wine 10 opens the Shard menu, taller than the screen, over the pointer), the window manager
# makes the clock the active window (a click could turn into a drag on a loaded machine: seen
# once, the window followed the pointer away), Alt+F opens File on its first entry, Ping, and once
# it shows (found by its class: a tooltip that comes or goes meanwhile is no menu), KEYS go to it:
# Right opens Shard on ALL Japan, Right again Options on Stay On Top.
menu_keys() {  # menu_keys KEYS...
  xdotool mousemove 790 10
  timeout 30 xdotool windowactivate --sync "$wid" 2>/dev/null
  wait_until 30 focused "$wid" || { echo "FAIL: the clock did not become the active window"; failures=$((failures + 1)); }
  xdotool key alt+f
  timeout 120 "$wine" "$cross/tests/win32/window_probe.exe" shown '#32768' >/dev/null ||
    { echo "FAIL: Alt+F opened no menu"; failures=$((failures + 1)); }
  xdotool key "$@"
}

# Presses the left button at X,Y, moves the pointer by DX,DY in five steps, as a hand goes, past
# the system's drag distance, and lets go once the window is there: it moves by the whole way
# from the press.
drag_by() {  # drag_by X Y DX DY
  local x=$1 y=$2 start step
  start=$(window_position "$wid")
  xdotool mousemove "$x" "$y" mousedown 1
  for step in 1 2 3 4 5; do
    sleep 0.2
    xdotool mousemove $((x + $3 * step / 5)) $((y + $4 * step / 5))
  done
  wait_until 30 at_place "$wid" "$((${start%,*} + $3)),$((${start#*,} + $4))"
  # The pointer then leaves the window, so no tooltip comes up on it.
  xdotool mouseup 1 mousemove 700 550
}

echo "== an ICMP error reply through icmp.dll"
case "$error_reply_job" in
  no-python) check "python3 is installed for the ICMP error reply" "missing" "installed" ;;
  here)
    bash "$here/error-reply-under-wine.sh" "${error_reply[@]}"
    check "ErrorCode follows the error reply's status" "$?" "0"
    ;;
  none)
    skipped_parts+=("the ICMP error reply (no network namespace of its own can be made here)")
    echo "SKIP: ${skipped_parts[-1]}"
    ;;
  *)
    wait "$error_reply_job"
    status=$?
    tr -d '\r' <"$work/error-reply/output"
    check "ErrorCode follows the error reply's status" "$status" "0"
    ;;
esac

# The window, run from a folder of its own: it keeps zendrel.ini beside itself.
app_dir="$work/app"
rm -rf "$app_dir" && mkdir -p "$app_dir" && cp "$cross/zendrel.exe" "$app_dir/"
echo "== the window"
"$wine" "$app_dir/zendrel.exe" 2>/dev/null &
program=$!
wid=""
if ! wait_until 120 window_shown; then
  echo "FAIL: no Zendrel window appeared"
  failures=$((failures + 1))
else
  wait_until 30 at_place "$wid" 210,344
  check "window at its design place" "$(window_position "$wid")" "210,344"
  check "window width" "$(xwininfo -id "$wid" | awk '/Width:/ {print $NF}')" "136"
  height=$(xwininfo -id "$wid" | awk '/Height:/ {print $NF}')
  check "client height 48 below the menu bar" "$([ "$height" -gt 60 ] && [ "$height" -le 100 ] && echo yes)" "yes"
  contains "no taskbar button" "$(xprop -id "$wid" _NET_WM_STATE)" "_NET_WM_STATE_SKIP_TASKBAR"
  check "no decorations" "$(xprop -id "$wid" _MOTIF_WM_HINTS | awk -F', ' '{print $3}')" "0x0"

  drag_by 260 400 50 30
  check "a drag moves the window" "$(window_position "$wid")" "260,374"

  # Shard > Atlantic.
  menu_keys Right Down Return
  wait_until 30 settings_are "SHARD=1 STAYONTOP=0 FONTCOLOR=-16777208 BACKCOLOR=-16777201 FORMX=260 FORMY=374 "
  check "the drag and the choice are on disk before Exit" "$(saved_settings "$app_dir")" \
    "SHARD=1 STAYONTOP=0 FONTCOLOR=-16777208 BACKCOLOR=-16777201 FORMX=260 FORMY=374 "
  # File > Exit.
  menu_keys x
  wait_until 60 process_ended "$program"
fi
if ! process_ended "$program"; then
  echo "FAIL: the program did not end with Exit"
  failures=$((failures + 1))
  kill "$program" 2>/dev/null
fi
wait "$program"
check "Exit ends the program with code 0" "$?" "0"
if [ -f "$app_dir/zendrel.ini" ]; then
  check "every line of zendrel.ini ends in CR LF" "$(grep -c $'\r$' "$app_dir/zendrel.ini")" "$(wc -l <"$app_dir/zendrel.ini")"
  check "zendrel.ini after the menu choice and the drag" "$(saved_settings "$app_dir")" \
    "SHARD=1 STAYONTOP=0 FONTCOLOR=-16777208 BACKCOLOR=-16777201 FORMX=260 FORMY=374 "
else
  check "Exit writes zendrel.ini beside the program" "missing" "$app_dir/zendrel.ini"
fi

echo "== the program without icmp.dll"
rm -f "$app_dir/zendrel.ini"
WINEDLLOVERRIDES="mscoree,mshtml=;icmp=d" "$wine" "$app_dir/zendrel.exe" 2>/dev/null &
program=$!
box=""
if wait_until 120 window_shown; then
  box=$wid
  eval "$(xdotool getwindowgeometry --shell "$box")"
  check "only the error box shows, not the window" "$([ "$WIDTH" -ne 136 ] && echo yes)" "yes"
  # Its OK button, the default one, by Return once the box is active.
  for _ in $(seq 10); do
    timeout 10 xdotool windowactivate --sync "$box" key Return 2>/dev/null
    wait_until 10 process_ended "$program" && break
  done
fi
wait_until 30 process_ended "$program" || kill "$program" 2>/dev/null
wait "$program"
check "the program ends with code 1" "$?" "1"
check "an error box was shown" "$([ -n "$box" ] && echo shown)" "shown"
check "no settings file written" "$([ -e "$app_dir/zendrel.ini" ] && echo written)" ""

# The labels for everyone: read from outside as a screen reader reads them, from the first frame;
# the countdown tooltip; a press on a label drags; after a click the keyboard reaches the menu.
# Wine's accessibility layer gives a static control the generic client role, where Windows gives
# static text, so only the names are checked.
labels_for_everyone() {
  local probe="$cross/tests/win32/window_probe.exe" out="$work/everyone" today left top focused
  rm -rf "$out" "$app_dir/zendrel.ini" && mkdir -p "$out"
  echo "== the labels for screen readers, the countdown, the drag and the keyboard"
  for tool in xev; do
    command -v "$tool" >/dev/null || { check "$tool is installed for this block" "missing" "installed"; return; }
  done
  # The probe waits for the window before the program starts, and reads it the moment it shows.
  "$wine" "$probe" labels >"$out/first" 2>"$out/probe.err" &
  local reader=$!
  probe_waiting() { grep -q waiting "$out/probe.err"; }
  wait_until 120 probe_waiting || { check "the probe waits for the window" "no" "yes"; return; }
  today=$(TZ=Asia/Tokyo date +%Y/%m/%d)
  "$wine" "$app_dir/zendrel.exe" 2>/dev/null &
  program=$!
  wait_until 120 process_ended "$reader" || kill "$reader" 2>/dev/null
  wait "$reader"
  check "the first frame: five static controls, each named as it reads" \
    "$(tr -d '\r' <"$out/first" | awk -F'\t' '{print $1 ($4 == "name " $2 ? "" : " misnamed")}' | tr '\n' ' ')" \
    "Static Static Static Static Static "
  check "the first frame: name, ping, caption and downtime" \
    "$(tr -d '\r' <"$out/first" | awk -F'\t' 'NR != 2 {print $2}' | tr '\n' '|')" "Japan|---|Downtime|8:00 AM|"
  contains "the first frame: today's date in Japan" "$(tr -d '\r' <"$out/first" | awk -F'\t' 'NR == 2 {print $2}')" \
    "$today "

  wait_until 120 window_shown || { check "the window shows" "no" "yes"; kill "$program"; return; }
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  left=$X top=$((Y + HEIGHT - 48))  # the client area, under the menu bar
  # The countdown shows over the date-time label once the pointer rests there.
  xdotool mousemove $((left + 40)) $((top + 24)) sleep 0.1 mousemove $((left + 41)) $((top + 25))
  local tip
  tip=$(timeout 120 "$wine" "$probe" shown tooltips_class32 | tr -d '\r')
  check "the countdown's first line" "$(head -n 1 <<<"$tip")" "Japan: UTC+9"
  check "the countdown's second line" \
    "$(sed -n 2p <<<"$tip" | grep -cE '^Downtime 8:00 AM, in ([0-9]+ h )?[0-9]+ min$')" "1"

  # A press on the downtime caption drags the window.
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  local before
  before=$(window_position "$wid")
  drag_by $((X + 20)) $((Y + HEIGHT - 10)) 50 30
  check "a press on a label drags the window" "$(window_position "$wid")" "$((${before%,*} + 50)),$((${before#*,} + 30))"

  # Another window active, then a click on the clock's body, and Alt+F opens its File menu.
  xev -geometry 100x50+500+100 >/dev/null 2>&1 &
  local other=$!
  pids+=("$other")
  local other_id=""
  other_id=$(window_wait=60 wait_for_window "Event Tester")
  xdotool windowactivate --sync "$other_id"
  wait_until 30 focused "$other_id"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + 40)) $((Y + HEIGHT - 24)) mousedown 1 sleep 0.1 mouseup 1
  wait_until 30 focused "$wid"
  focused=$(xdotool getwindowfocus)
  [ "$focused" = "$wid" ] || focused="$focused ($(xdotool getwindowname "$focused" 2>/dev/null), the other window is $other_id)"
  check "a click makes the clock the active window" "$focused" "$wid"
  xdotool key alt+f
  check "Alt+F then opens the File menu" "$(timeout 120 "$wine" "$probe" shown '#32768' >/dev/null && echo open)" "open"
  xdotool key Escape
  menu_gone() { [ "$(shown_windows)" -le "$1" ]; }
  local windows
  windows=$(($(shown_windows) - 1))
  wait_until 30 menu_gone "$windows"

  # A quick click (press and release at the same instant, as a tap sends) activates the clock and
  # moves nothing, however far the pointer goes after; then a drag still moves it.
  xdotool windowactivate --sync "$other_id"
  wait_until 30 focused "$other_id"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  before=$(window_position "$wid")
  xdotool mousemove $((X + 40)) $((Y + HEIGHT - 24)) click 1 mousemove 700 550
  wait_until 30 focused "$wid"
  check "a quick click makes the clock the active window" "$(xdotool getwindowfocus)" "$wid"
  wait_until 3 moved_from "$wid" "$before"
  check "a quick click leaves the window where it was" "$(window_position "$wid")" "$before"
  xdotool key alt+f
  check "after a quick click Alt+F opens the File menu" \
    "$(timeout 120 "$wine" "$probe" shown '#32768' >/dev/null && echo open)" "open"
  xdotool key Escape
  wait_until 30 menu_gone "$windows"
  drag_by $((X + 40)) $((Y + HEIGHT - 24)) -60 40
  check "with a window manager a drag moves the window" "$(window_position "$wid")" \
    "$((${before%,*} - 60)),$((${before#*,} + 40))"
  kill "$other" "$program" 2>/dev/null
  wait "$program" "$other" 2>/dev/null
}
labels_for_everyone

# With a screen reader, as NVDA, JAWS and Narrator set the system's flag: the window has a taskbar
# button while the flag is on, at start or turned on while it runs, and keeps out of the taskbar
# while it is off, its place, Stay On Top and settings as they were. A Ping result (each, the same
# as the last too) and a newly chosen entry are live regions' changes, which readers speak while
# another program has the focus; the ticking date-time is none. The live-region marks themselves
# are left to Windows: Wine's annotation service only says it lacks them, which is read here as
# the program asking for them.
with_a_screen_reader() {
  local probe="$cross/tests/win32/window_probe.exe" out="$work/reader" hook settings took setter flag_set
  rm -rf "$out" "$app_dir/zendrel.ini" && mkdir -p "$out"
  echo "== with a screen reader: the taskbar button and the live regions"
  skips_taskbar() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR; }
  # How the window stands for the taskbar and Alt+Tab, as Windows keeps it. Whether it is on top,
  # read from another process with a window manager, came and went in the same run (Wine 8 and
  # 10), so that is left to the window test in the program's own process.
  reach_of() { timeout 120 "$wine" "$probe" reach | tr -d '\r' | sed 's/ topmost//'; }
  # Milliseconds from START (now_ms) until the taskbar state is WANTED, or "not within 10 s".
  time_until() {  # time_until START skips|shows
    local start=$1
    shift
    if [ "$1" = skips ]; then wait_until 10 skips_taskbar; else wait_until 10 eval '! skips_taskbar'; fi &&
      echo "$(($(now_ms) - start))" || echo "not within 10 s"
  }
  # Starts the probe that sets the flag ON or OFF, and sets flag_set (now_ms) once it says it
  # sets it; the probe is "setter".
  set_flag() {  # set_flag on|off
    : >"$out/setter"
    "$wine" "$probe" screenreader "$1" >"$out/setter" &
    setter=$!
    wait_until 60 grep -q setting "$out/setter"
    flag_set=$(now_ms)
  }
  within_2s() { [[ "$1" =~ ^[0-9]+$ ]] && [ "$1" -le 2000 ] && echo yes || echo "no: $1 ms"; }

  # A zone: every Ping says "No Ping" at once, with no network.
  printf 'SHARD=24\r\nFORMX=200\r\nFORMY=150\r\n' >"$app_dir/zendrel.ini"
  "$wine" "$probe" events >"$out/events" 2>"$out/events.err" &
  hook=$!
  WINEDEBUG=-all,fixme+oleacc "$wine" "$app_dir/zendrel.exe" 2>"$out/stderr" &
  program=$!
  hooked() { grep -q hooked "$out/events.err"; }
  if ! wait_until 120 window_shown || ! wait_until 60 hooked; then
    check "the window shows and the probe hooks its events" "no" "yes"
    kill "$program" "$hook" 2>/dev/null
    wait "$program" "$hook"
    return
  fi
  wait_until 30 at_place "$wid" 200,150
  # Options > Stay On Top, as a user sets it.
  menu_keys Right Right Return
  wait_until 30 settings_are "SHARD=24 STAYONTOP=1 FONTCOLOR=-16777208 BACKCOLOR=-16777201 FORMX=200 FORMY=150 "
  settings=$(saved_settings "$app_dir")
  check "flag off: Stay On Top chosen" "$settings" \
    "SHARD=24 STAYONTOP=1 FONTCOLOR=-16777208 BACKCOLOR=-16777201 FORMX=200 FORMY=150 "
  check "flag off: no taskbar button" "$(skips_taskbar && echo skips)" "skips"
  check "flag off: kept out of the taskbar and Alt+Tab" "$(reach_of)" "owned"

  set_flag on
  took=$(time_until "$flag_set" shows)
  wait "$setter"
  echo "the taskbar button after $took ms"
  check "flag turned on: a taskbar button within 2 s" "$(within_2s "$took")" "yes"
  check "flag turned on: in the taskbar and Alt+Tab" "$(reach_of)" "unowned application"
  check "flag turned on: the same place" "$(window_position "$wid")" "200,150"
  set_flag off
  took=$(time_until "$flag_set" skips)
  wait "$setter"
  echo "out of the taskbar after $took ms"
  check "flag turned off: out of the taskbar again within 2 s" "$(within_2s "$took")" "yes"
  check "flag turned off: out of the taskbar and Alt+Tab" "$(reach_of)" "owned"
  check "flag turned off: the same place" "$(window_position "$wid")" "200,150"
  check "the switches leave the settings as they were" "$(saved_settings "$app_dir")" "$settings"

  # File > Ping twice (each result once its label shows it), Shard > Atlantic; then three ticks.
  pinged() { [ "$(grep -c '^liveregion	2	' "$out/events")" -ge "$1" ]; }
  menu_keys Return
  wait_until 30 pinged 1
  menu_keys Return
  wait_until 30 pinged 2
  menu_keys Right Down Return
  chosen() { grep -q '^liveregion	0	Atlantic' "$out/events"; }
  wait_until 30 chosen
  sleep 3
  menu_keys x
  wait_until 60 process_ended "$program" || kill "$program" 2>/dev/null
  wait "$program"
  wait_until 60 process_ended "$hook" || kill "$hook" 2>/dev/null
  wait "$hook"
  check "live region changes: each Ping result, the new entry, never the date-time" \
    "$(tr -d '\r' <"$out/events" | awk -F'\t' '$1 == "liveregion" {print $2 " " $3}' | tr '\n' '|')" \
    "2 No Ping|2 No Ping|0 Atlantic|"
  check "the hook sees the name changes too, none for the date-time" \
    "$(tr -d '\r' <"$out/events" | awk -F'\t' '$1 == "name" {print $2}' | sort -u | tr '\n' ' ')" "0 2 4 "
  check "the Ping result and the entry's name asked to be polite live regions" \
    "$(tr -d '\r' <"$out/stderr" | grep -i 'SetHwndProp' | grep -ic 'c12bcd8e-2a8e-4950-8ae7-3625111d58eb.*VT_I4: 1')" "2"

  # The flag on at start.
  rm -f "$app_dir/zendrel.ini"
  "$wine" "$probe" screenreader on >/dev/null
  "$wine" "$app_dir/zendrel.exe" 2>/dev/null &
  program=$!
  if wait_until 120 window_shown; then
    took=$(time_until "$(now_ms)" shows)
    echo "the taskbar button after $took ms of the window showing"
    check "flag on at start: a taskbar button within 2 s of the window showing" "$(within_2s "$took")" "yes"
    check "flag on at start: in the taskbar and Alt+Tab" "$(reach_of)" "unowned application"
    wait_until 30 at_place "$wid" 210,344
    check "flag on at start: the window at its design place" "$(window_position "$wid")" "210,344"
  else
    check "the window shows with the flag on" "no" "yes"
  fi
  kill "$program" 2>/dev/null
  wait "$program"
  "$wine" "$probe" screenreader off >/dev/null
}
with_a_screen_reader

# The desktop's scale and menu font as Windows keeps them, read by each program as it starts.
desktop_metrics() {  # desktop_metrics DPI MENU_FONT_PIXELS (0: the default menu font)
  local font=""
  if [ "$2" -gt 0 ]; then
    # A LOGFONTW: height -N, normal weight, the default character set, face Tahoma.
    printf -v font '"MenuFont"=hex:%02x,ff,ff,ff,00,00,00,00,00,00,00,00,00,00,00,00,90,01,00,00,00,00,00,01,00,00,00,00,%s' \
      $((256 - $2)) "54,00,61,00,68,00,6f,00,6d,00,61,00$(printf ',00%.0s' $(seq 52))"
  else
    font='"MenuFont"=-'
  fi
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%08x\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop\\WindowMetrics]\r\n%s\r\n' \
    "$1" "$font" >"$work/metrics.reg"
  "$wine" regedit /S "$work/metrics.reg" >/dev/null 2>&1
}

# The window at each scale, and with a menu font so large that the menu bar wraps: the client area
# is the design's 136 x 48 times dpi/96 (within 2 px) whatever the menu bar's height, and the five
# labels stand inside it, their text (a label is as high as its font's line) scaled alike. A
# picture of each is kept to be looked at.
window_at_every_dpi() {
  local probe="$cross/tests/win32/window_probe.exe" out="$work/dpi" case dpi menu layout width height
  rm -rf "$out" "$app_dir/zendrel.ini" && mkdir -p "$out"
  for case in 96:0 120:0 144:0 192:0 96:22; do
    dpi=${case%:*} menu=${case#*:}
    echo "== the window at $dpi dpi$([ "$menu" -gt 0 ] && echo " with a $menu-px menu font")"
    desktop_metrics "$dpi" "$menu"
    "$wine" "$app_dir/zendrel.exe" 2>/dev/null &
    program=$!
    # The probe gives a window 20 s to show, which a loaded machine may not be enough for.
    wait_until 120 window_shown
    layout=$(timeout 120 "$wine" "$probe" layout | tr -d '\r')
    echo "$layout" >"$out/$dpi-$menu.txt"
    width=$(awk '$1 == "client" {print $2}' <<<"$layout")
    height=$(awk '$1 == "client" {print $3}' <<<"$layout")
    # Another process's view of the window's DPI under Wine 8 (the probe's own system DPI, read
    # back as 96 in some runs while the window had laid itself out at the set DPI) is kept in the
    # layout file, not judged: the window's own scale shows in its client area and text below.
    check "client area $((136 * dpi / 96)) x $((48 * dpi / 96)), within 2 px" \
      "$(awk -v w="${width:-0}" -v h="${height:-0}" -v d="$dpi" \
        'BEGIN {dw = w - int(136 * d / 96 + 0.5); dh = h - int(48 * d / 96 + 0.5);
                print (dw * dw <= 4 && dh * dh <= 4) ? "yes" : "no: " w " x " h}')" "yes"
    check "five labels inside it" \
      "$(awk -v w="${width:-0}" -v h="${height:-0}" '$1 == "label" && $2 >= 0 && $3 >= 0 && $4 <= w && $5 <= h' <<<"$layout" | wc -l)" "5"
    # A 12-px line is 12 * dpi / 96 high, within a pixel; the date and time, 104 px wide as
    # designed, as much wider as the face's hinting allows (a tenth).
    check "the labels' text scaled by $dpi/96" \
      "$(awk -v d="$dpi" '$1 == "label" {h = $5 - $3 - 12 * d / 96; if (h * h > 1) bad = bad " " $6 " is " $5 - $3 " px high"}
                          $1 == "label" && $6 ~ /^[0-9]+\/[0-9][0-9]\/[0-9][0-9]$/ {dates++; r = ($4 - $2) / (104 * d / 96);
                            if (r < 0.9 || r > 1.1) bad = bad " the date-time is " $4 - $2 " px wide"}
                          $1 == "label" {labels++}
                          END {print labels != 5 ? "no: " labels + 0 " labels" : dates != 1 ? "no: no date-time" : bad == "" ? "yes" : "no:" bad}' <<<"$layout")" "yes"
    if window_shown; then import -window "$wid" "$out/$dpi-$menu.png" && echo "the picture: $out/$dpi-$menu.png"; fi
    kill "$program" 2>/dev/null
    wait "$program"
  done
  desktop_metrics 96 0
}
window_at_every_dpi

# The program in folders named with an accent and in Japanese, whatever the code page: it reads
# zendrel.ini there (the window opens at the place the file holds) and writes it there (a Shard
# choice is saved within a second), and nothing lands one folder up.
settings_in_any_script() {
  local name folder
  for name in "Café" "日本語"; do
    folder="$work/named/$name"
    echo "== the program in a folder named $name"
    rm -rf "$work/named" && mkdir -p "$folder" && cp "$app_dir/zendrel.exe" "$folder/"
    printf 'SHARD=8\r\nFORMX=300\r\nFORMY=200\r\n' >"$folder/zendrel.ini"
    "$wine" "$folder/zendrel.exe" 2>/dev/null &
    program=$!
    if wait_until 120 window_shown; then
      wait_until 30 at_place "$wid" 300,200
      check "zendrel.ini read in $name" "$(window_position "$wid")" "300,200"
      # Shard > Atlantic.
      menu_keys Right Down Return
      wait_until 30 settings_are "SHARD=1 STAYONTOP=0 FONTCOLOR=-16777208 BACKCOLOR=-16777201 FORMX=300 FORMY=200 " "$folder"
      check "zendrel.ini written in $name" "$(saved_settings "$folder")" \
        "SHARD=1 STAYONTOP=0 FONTCOLOR=-16777208 BACKCOLOR=-16777201 FORMX=300 FORMY=200 "
    else
      check "the window shows from $name" "no" "yes"
    fi
    check "nothing written one folder up" "$(ls "$work/named")" "$name"
    kill "$program" 2>/dev/null
    wait "$program"
  done
}
settings_in_any_script

if [ "$arch" = win32 ]; then
  echo "== the window with the system clock past 2038"
  # The clock that 32-bit Wine reads, moved for this one program to five seconds before 32-bit
  # seconds end (2038-01-19 03:14:07 UTC); the relay trace shows every text the program gives its labels.
  shift_clock="$work/shift-clock.so"
  g++ -m32 -O2 -shared -fPIC -nostdlib -fno-exceptions -fno-rtti -o "$shift_clock" "$source_dir/tests/win32/shift-clock.cpp" ||
    { echo "FAIL: building the clock shift for i386"; failures=$((failures + 1)); }
  rm -f "$app_dir/zendrel.ini"
  clock_shift=$((2147483647 - 5 - $(date +%s)))
  LD_PRELOAD="$shift_clock" ZENDREL_CLOCK_SHIFT=$clock_shift WINEDEBUG=-all,+relay "$wine" "$app_dir/zendrel.exe" 2>"$work/drawn.txt" &
  program=$!
  # The last date-time text given to the label.
  last_drawn() {
    grep -o 'Call user32.SetWindowTextW(.*L"[0-9]*/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]"' "$work/drawn.txt" |
      tail -n 1 | sed 's/.*L"//; s/"$//'
  }
  # A date-time drawn after 32-bit seconds end, Japan's time of the moved clock within 3 seconds.
  shows_time_after_2038() {
    local text drawn late
    text=$(last_drawn)
    [ -n "$text" ] && drawn=$(date -u -d "$text" +%s 2>/dev/null) || return 1
    drawn=$((drawn - 9 * 3600))
    late=$(($(date +%s) + clock_shift - drawn))
    [ "$drawn" -gt 2147483647 ] && [ "$late" -ge 0 ] && [ "$late" -le 3 ]
  }
  wait_until 120 shows_time_after_2038
  result=$?
  check "after 2038-01-19 03:14:07 UTC the window shows the time in Japan" \
    "$([ "$result" -eq 0 ] && echo yes || echo "no: last drew '$(last_drawn)'")" "yes"
  if window_shown; then
    import -window "$wid" "$work/window-after-2038.png" && echo "the window after 2038: $work/window-after-2038.png"
  fi
  kill "$program" 2>/dev/null
  wait "$program"
fi

i686_folder=$([ "$arch" = win32 ] && echo "$cross" || echo "$work/i686")
echo "== the 32-bit zendrel.exe: $(stat -c %s "$i686_folder/zendrel.exe") bytes"
if [ "$failures" -ne 0 ]; then
  echo "FAIL: $failures check(s) failed under Wine ($arch)"
  exit 1
elif [ ${#skipped_parts[@]} -gt 0 ]; then
  # The rest passed, but a part that did not run is no pass.
  echo "SKIP: all that ran passed under Wine ($arch), but not: ${skipped_parts[*]}"
  exit 77
fi
echo "PASS: Windows build under Wine ($arch)"
