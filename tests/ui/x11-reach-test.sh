#!/usr/bin/env bash
# The real program on an X server with a window manager, reached without a mouse and moved only
# by a real drag. With assistive technology on (the desktop's accessibility or screen-reader
# setting on the session bus, before the clock starts or after) the window keeps or gets back its
# taskbar entry and Alt+Tab from another window reaches it; without, it has no taskbar entry and
# Alt+Tab passes it by. A quick click (press and
# release at once, as a tap sends) or a press that moves less than the drag distance makes the
# window the active one and leaves it where it was, however far the pointer goes after; a press
# moved beyond it drags the window by the whole way from the press, and that place is saved.
set -uo pipefail
program=${1:?usage: x11-reach-test.sh PATH/TO/zendrel}
launcher=/usr/libexec/at-spi-bus-launcher

source "$(dirname "$0")/../x11-session.sh"
need_tools Xvfb openbox xdotool xprop xwininfo xmessage dbus-daemon dbus-send setsid xwd
[ -x "$launcher" ] || { echo "SKIP: $launcher is missing (Debian package at-spi2-core)"; exit 77; }
begin_session
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
cp "$program" "$work/zendrel"

# Another window, with the keyboard's focus: sets other.
other_window() {
  xmessage -geometry +600+100 "another window" &
  pids+=($!)
  other=$(wait_for_window xmessage)
  xdotool windowactivate --sync "$other" 2>/dev/null
  wait_until 10 focused "$other"
}
stop_clock_and_other() {  # stop_clock_and_other WHAT
  kill -TERM "${pids[-1]}" 2>/dev/null
  stop_clock "$1"
}

# The session bus and its accessibility service as the desktop runs them, for one case.
bus_pid="" a11y_group=""
stop_bus() {
  [ -n "$a11y_group" ] && kill -TERM -- "-$a11y_group" 2>/dev/null
  [ -n "$bus_pid" ] && kill -TERM "$bus_pid" 2>/dev/null
  for _ in $(seq 50); do
    { [ -n "$a11y_group" ] && pgrep -g "$a11y_group" >/dev/null; } || { [ -n "$bus_pid" ] && kill -0 "$bus_pid" 2>/dev/null; } || break
    sleep 0.1
  done
  a11y_group="" bus_pid=""
  unset DBUS_SESSION_BUS_ADDRESS
}
at_exit+=(stop_bus)
start_bus() {  # once the service answers, with accessibility off
  start_session_bus
  # Settings set here live and die with this bus: the user's desktop settings stay as they are.
  GSETTINGS_BACKEND=memory setsid "$launcher" >/dev/null 2>&1 &
  a11y_group=$!
  status_off() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
      string:org.a11y.Status string:IsEnabled 2>/dev/null | grep -q "boolean false"
  }
  { wait_until 20 a11y_bus_owned_by "$a11y_group" && wait_until 20 status_off; } ||
    check "the accessibility service comes up" no yes
}
set_status() {  # set_status PROPERTY true|false, once the service reads it so
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status "string:$1" "variant:boolean:$2" >/dev/null
  status_is() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
      string:org.a11y.Status "string:$1" 2>/dev/null | grep -q "boolean $2"
  }
  wait_until 20 status_is "$1" "$2" || check "the accessibility service takes $1=$2" no yes
}

fresh_display 1280x720

# Alt+Tab from another window, with assistive technology on or off.
while IFS="|" read -r what setup switchable; do
  echo "--- $what"
  case $setup in
  none) ;;
  off | enabled | reader | later) start_bus ;;
  esac
  # As the desktop's accessibility switch or a screen reader sets it.
  [ "$setup" = enabled ] && set_status IsEnabled true
  [ "$setup" = reader ] && set_status ScreenReaderEnabled true
  start_clock
  # As a screen reader started after the clock sets it.
  [ "$setup" = later ] && set_status IsEnabled true
  state=$(xprop -id "$wid" _NET_WM_STATE)
  if [ "$switchable" = yes ]; then
    entry() { state=$(xprop -id "$wid" _NET_WM_STATE) && [[ "$state" != *_NET_WM_STATE_SKIP_TASKBAR* ]]; }
    wait_until 10 entry
    check "$what: a taskbar entry" "$([[ "$state" == *_NET_WM_STATE_SKIP_TASKBAR* ]] && echo none || echo kept)" kept
  else
    contains "$what: no taskbar entry" "$state" "_NET_WM_STATE_SKIP_TASKBAR"
  fi
  other_window
  check "$what: the other window has the focus" "$(xdotool getwindowfocus)" "$other"
  xdotool key alt+Tab
  if [ "$switchable" = yes ]; then
    wait_until 10 focused "$wid"
    check "$what: Alt+Tab reaches the clock" "$(xdotool getwindowfocus)" "$wid"
    xdotool key alt+f
    wait_until 10 menu_open
    check "$what: then Alt+F opens File" "$(visible_windows "$app")" 2
    xdotool key Escape
    wait_until 10 menu_closed
  else
    stays_false 2 focused "$wid"
    check "$what: Alt+Tab passes the clock by" "$(xdotool getwindowfocus)" "$other"
  fi
  stop_clock_and_other "$what"
  stop_bus
done <<'EOF'
no session bus|none|no
accessibility off|off|no
accessibility on|enabled|yes
screen reader on|reader|yes
accessibility turned on after the start|later|yes
EOF

# The pointer, without assistive technology: a click is a click, a drag is a drag.
echo "--- a quick click, a short press and a drag"
rm -f "$work/zendrel.ini"
start_clock
other_window
place=$(window_position "$wid")
check "the window at its place" "$place" "210,344"
# On the date-time: press and release at the same instant, then the pointer goes far away.
xdotool mousemove 240 375 click 1 mousemove 1000 650
wait_until 10 focused "$wid"
check "a quick click makes the clock the active window" "$(xdotool getwindowfocus)" "$wid"
stays_false 2 moved_from "$wid" "$place"
check "a quick click leaves the window where it was" "$(window_position "$wid")" "$place"
xdotool key alt+f
wait_until 10 menu_open
check "after a quick click Alt+F opens File" "$(visible_windows "$app")" 2
xdotool key Escape
wait_until 10 menu_closed
# A press that moves less than the drag distance, then let go: no drag either.
xdotool mousemove 240 375 mousedown 1 mousemove 242 376
stays_false 1 moved_from "$wid" "$place"
xdotool mouseup 1 mousemove 900 600
stays_false 2 moved_from "$wid" "$place"
check "a press moved less than the drag distance leaves the window" "$(window_position "$wid")" "$place"
# A real drag: the whole way from the press, 50,30, and that place saved.
drag_from_design_place
wait_until 10 at_place "$wid" 260,374
check "a drag moves the window the whole way from the press" "$(window_position "$wid")" "260,374"
xdotool mousemove 1000 650
stays_false 1 moved_from "$wid" 260,374
check "after the drag the window stays when the pointer goes" "$(window_position "$wid")" "260,374"
wait_until 10 settings_hold "FORMX=260 FORMY=374 "
contains "the dragged place is saved" "$(saved_settings)" "FORMX=260 FORMY=374 "
stop_clock_and_other "after the drag"

end_test
