#!/usr/bin/env bash
# Cross-builds the Windows program and its core tests, and runs them under Wine on a virtual X
# display: the GoogleTest binaries, the echo through the real icmp.dll, and the window itself.
# Exit 0 when all passed, 77 when the cross compiler, Wine or the X tools are missing, 1 otherwise.
set -uo pipefail
source_dir=$(cd "${1:?usage: test-under-wine.sh SOURCE_DIR BUILD_DIR}" && pwd)
work=$(mkdir -p "${2:?usage: test-under-wine.sh SOURCE_DIR BUILD_DIR}/win32" && cd "$2/win32" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
for tool in cmake ninja Xvfb xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
command -v i686-w64-mingw32-g++-posix >/dev/null || skip "the i686 MinGW-w64 compiler (g++-mingw-w64-i686) is not installed"
[ -x /usr/lib/wine/wine ] || [ -x /usr/lib/wine/wine64 ] || skip "Wine is not installed"

# 32-bit Windows code runs only where the kernel runs 32-bit code. Elsewhere the same sources are
# tested as a 64-bit build under 64-bit Wine, and the 32-bit program is only built.
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  arch=win32 wine=/usr/lib/wine/wine toolchain=mingw-w64-i686
elif [ -x /usr/lib/wine/wine64 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  arch=win64 wine=/usr/lib/wine/wine64 toolchain=mingw-w64-x86_64
  echo "NOTE: this machine cannot run 32-bit code; the 32-bit program is built, and the same sources"
  echo "NOTE: are tested as a 64-bit build under 64-bit Wine."
else
  skip "this machine cannot run 32-bit code, and 64-bit Wine or g++-mingw-w64-x86-64 is missing"
fi

configure_and_build() {  # configure_and_build FOLDER TOOLCHAIN [CMAKE ARGS...]
  local folder=$1 file=$2
  shift 2
  cmake -S "$source_dir" -B "$folder" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$file.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZENDREL_WITH_QT=OFF -DZENDREL_WITH_BENCH=OFF "$@" >/dev/null &&
    cmake --build "$folder"
}

echo "== building (tests: $arch)"
if [ "$arch" = win64 ]; then
  configure_and_build "$work/i686" mingw-w64-i686 -DBUILD_TESTING=OFF || { echo "FAIL: the 32-bit build"; exit 1; }
fi
cross="$work/$arch"
configure_and_build "$cross" "$toolchain" -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" || { echo "FAIL: the $arch build"; exit 1; }

pids=()
cleanup() {
  WINEPREFIX="$work/prefix-$arch" /usr/lib/wine/wineserver -k 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

# The display first: a Wine server started without one cannot make windows later.
rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export WINEARCH=$arch WINEPREFIX="$work/prefix-$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

echo "== preparing the Wine prefix"
timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
# The window's font under both its names, mapped to Ume P Gothic, made with the design face's
# widths (else text draws as boxes).
"$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS PGothic' /t REG_SZ /d 'Ume P Gothic' /f >/dev/null 2>&1
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"ＭＳ Ｐゴシック"="Ume P Gothic"\r\n' |
  iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$work/fonts.reg"
"$wine" regedit /S "$work/fonts.reg" >/dev/null 2>&1

source "$source_dir/tests/x11-session.sh"

echo "== core tests under Wine (the echo test pings 127.0.0.1 through icmp.dll)"
ctest --test-dir "$cross" --output-on-failure --timeout 300 || failures=$((failures + 1))

# The window, run from a folder of its own: it keeps zendrel.ini beside itself.
app="$work/app"
rm -rf "$app" && mkdir -p "$app" && cp "$cross/zendrel.exe" "$app/"
echo "== the window"
"$wine" "$app/zendrel.exe" 2>/dev/null &
program=$!
wid=$(wait_for_window Zendrel)
if [ -z "$wid" ]; then
  echo "FAIL: no Zendrel window appeared"
  failures=$((failures + 1))
else
  sleep 1
  position() { window_position "$wid"; }
  check "window at its design place" "$(position)" "210,344"
  check "window width" "$(xwininfo -id "$wid" | awk '/Width:/ {print $NF}')" "136"
  height=$(xwininfo -id "$wid" | awk '/Height:/ {print $NF}')
  check "client height 48 below the menu bar" "$([ "$height" -gt 60 ] && [ "$height" -le 100 ] && echo yes)" "yes"
  contains "no taskbar button" "$(xprop -id "$wid" _NET_WM_STATE)" "_NET_WM_STATE_SKIP_TASKBAR"
  check "no decorations" "$(xprop -id "$wid" _MOTIF_WM_HINTS | awk -F', ' '{print $3}')" "0x0"

  xdotool mousemove 260 400 mousedown 1
  sleep 0.3
  xdotool mousemove 280 410
  sleep 0.2
  xdotool mousemove 310 430
  sleep 0.3
  xdotool mouseup 1
  sleep 0.5
  check "a drag moves the window" "$(position)" "260,374"

  # Shard > Atlantic: the title in the menu bar's first row, then the second entry.
  xdotool mousemove 318 383 click 1
  sleep 0.7
  xdotool key Down
  sleep 0.2
  xdotool key Down
  sleep 0.2
  xdotool key Return
  sleep 1.5
  check "the drag and the choice are on disk before Exit" "$(tr -d '\r' <"$app/zendrel.ini" 2>/dev/null | tr '\n' ' ')" \
    "SHARD=1 STAYONTOP=0 FONTCOLOR=-16777208 BACKCOLOR=-16777201 FORMX=260 FORMY=374 "
  # File > Exit.
  xdotool mousemove 275 383 click 1
  sleep 0.7
  xdotool key x
  for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
fi
if kill -0 "$program" 2>/dev/null; then
  echo "FAIL: the program did not end with Exit"
  failures=$((failures + 1))
  kill "$program" 2>/dev/null
fi
wait "$program"
check "Exit ends the program with code 0" "$?" "0"
if [ -f "$app/zendrel.ini" ]; then
  check "every line of zendrel.ini ends in CR LF" "$(grep -c $'\r$' "$app/zendrel.ini")" "$(wc -l <"$app/zendrel.ini")"
  saved=$(tr -d '\r' <"$app/zendrel.ini" | tr '\n' ' ')
  check "zendrel.ini after the menu choice and the drag" "$saved" \
    "SHARD=1 STAYONTOP=0 FONTCOLOR=-16777208 BACKCOLOR=-16777201 FORMX=260 FORMY=374 "
else
  check "Exit writes zendrel.ini beside the program" "missing" "$app/zendrel.ini"
fi

echo "== the program without icmp.dll"
rm -f "$app/zendrel.ini"
WINEDLLOVERRIDES="mscoree,mshtml=;icmp=d" "$wine" "$app/zendrel.exe" 2>/dev/null &
program=$!
box=$(wait_for_window Zendrel)
if [ -n "$box" ]; then
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$box")"
  check "only the error box shows, not the window" "$([ "$WIDTH" -ne 136 ] && echo yes)" "yes"
  # Its OK button, centred at the bottom.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 15)) click 1
fi
for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill "$program" 2>/dev/null
wait "$program"
check "the program ends with code 1" "$?" "1"
check "an error box was shown" "$([ -n "$box" ] && echo shown)" "shown"
check "no settings file written" "$([ -e "$app/zendrel.ini" ] && echo written)" ""

# The labels for everyone: read from outside as a screen reader reads them, from the first frame;
# the countdown tooltip; a press on a label drags; after a click the keyboard reaches the menu.
# Wine's accessibility layer gives a static control the generic client role, where Windows gives
# static text, so only the names are checked.
labels_for_everyone() {
  local probe="$cross/tests/win32/window_probe.exe" out="$work/everyone" wid program today x y left top focused
  rm -rf "$out" "$app/zendrel.ini" && mkdir -p "$out"
  echo "== the labels for screen readers, the countdown, the drag and the keyboard"
  for tool in openbox xev; do
    command -v "$tool" >/dev/null || { check "$tool is installed for this block" "missing" "installed"; return; }
  done
  # The probe waits for the window before the program starts, and reads it the moment it shows.
  "$wine" "$probe" labels >"$out/first" 2>"$out/probe.err" &
  local reader=$!
  for _ in $(seq 300); do grep -q waiting "$out/probe.err" && break; sleep 0.05; done
  today=$(TZ=Asia/Tokyo date +%Y/%m/%d)
  "$wine" "$app/zendrel.exe" 2>/dev/null &
  program=$!
  wait "$reader"
  check "the first frame: five static controls, each named as it reads" \
    "$(tr -d '\r' <"$out/first" | awk -F'\t' '{print $1 ($4 == "name " $2 ? "" : " misnamed")}' | tr '\n' ' ')" \
    "Static Static Static Static Static "
  check "the first frame: name, ping, caption and downtime" \
    "$(tr -d '\r' <"$out/first" | awk -F'\t' 'NR != 2 {print $2}' | tr '\n' '|')" "Japan|---|Downtime|8:00 AM|"
  contains "the first frame: today's date in Japan" "$(tr -d '\r' <"$out/first" | awk -F'\t' 'NR == 2 {print $2}')" \
    "$today "

  wid=$(wait_for_window Zendrel)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  left=$X top=$((Y + HEIGHT - 48))  # the client area, under the menu bar
  # The countdown shows over the date-time label once the pointer rests there.
  xdotool mousemove $((left + 40)) $((top + 24)) sleep 0.1 mousemove $((left + 41)) $((top + 25))
  local tip
  tip=$(timeout 60 "$wine" "$probe" shown tooltips_class32 | tr -d '\r')
  check "the countdown's first line" "$(head -n 1 <<<"$tip")" "Japan: UTC+9"
  check "the countdown's second line" \
    "$(sed -n 2p <<<"$tip" | grep -cE '^Downtime 8:00 AM, in ([0-9]+ h )?[0-9]+ min$')" "1"

  # A press on the downtime caption drags the window.
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + 20)) $((Y + HEIGHT - 10)) mousedown 1 sleep 0.2 mousemove $((X + 40)) $((Y + HEIGHT + 10)) \
    sleep 0.2 mousemove $((X + 70)) $((Y + HEIGHT + 20)) sleep 0.2 mouseup 1
  x=$X y=$Y
  for _ in $(seq 50); do
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    [ "$X,$Y" = "$((x + 50)),$((y + 30))" ] && break
    sleep 0.1
  done
  check "a press on a label drags the window" "$X,$Y" "$((x + 50)),$((y + 30))"

  # With a window manager, as on a desktop: another window active, then a click on the clock's
  # body, and Alt+F opens its File menu.
  openbox >/dev/null 2>&1 &
  local manager=$!
  pids+=("$manager")
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
  xev -geometry 100x50+500+100 >/dev/null 2>&1 &
  local other=$!
  pids+=("$other")
  local other_id=""
  for _ in $(seq 100); do
    other_id=$(xdotool search --onlyvisible --name '^Event Tester$' 2>/dev/null | head -n 1)
    [ -n "$other_id" ] && break
    sleep 0.1
  done
  xdotool windowactivate --sync "$other_id"
  for _ in $(seq 50); do [ "$(xdotool getwindowfocus)" = "$other_id" ] && break; sleep 0.1; done
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + 40)) $((Y + HEIGHT - 24)) mousedown 1 sleep 0.1 mouseup 1
  for _ in $(seq 50); do [ "$(xdotool getwindowfocus)" = "$wid" ] && break; sleep 0.1; done
  focused=$(xdotool getwindowfocus)
  [ "$focused" = "$wid" ] || focused="$focused ($(xdotool getwindowname "$focused" 2>/dev/null), the other window is $other_id)"
  check "a click makes the clock the active window" "$focused" "$wid"
  xdotool key alt+f
  check "Alt+F then opens the File menu" "$(timeout 60 "$wine" "$probe" shown '#32768' >/dev/null && echo open)" "open"
  xdotool key Escape
  kill "$other" "$manager" "$program" 2>/dev/null
  wait "$program" "$other" "$manager" 2>/dev/null
}
labels_for_everyone

i686_folder=$([ "$arch" = win32 ] && echo "$cross" || echo "$work/i686")
echo "== the 32-bit zendrel.exe: $(stat -c %s "$i686_folder/zendrel.exe") bytes"
if [ "$failures" -eq 0 ]; then echo "PASS: Windows build under Wine ($arch)"; else echo "FAIL: $failures check(s) failed under Wine ($arch)"; fi
[ "$failures" -eq 0 ]
