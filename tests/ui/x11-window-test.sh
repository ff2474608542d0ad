#!/usr/bin/env bash
# The real program on a real X server with a window manager: what only X shows. No frame,
# no taskbar entry, on-top toggled on the same window, the first drag following the pointer,
# right presses ignored, SIGTERM, SIGINT, SIGHUP and Alt+F4 ending it with its settings
# written, and a start without any right to send ICMP showing the clock as usual.
set -uo pipefail
program=${1:?usage: x11-window-test.sh PATH/TO/zendrel}

source "$(dirname "$0")/../x11-session.sh"
need_tools Xvfb openbox xdotool xprop xwininfo xwd
begin_session
chmod 755 "$work"  # the start without ICMP runs as another user
cp "$program" "$work/zendrel"
ended_cleanly() {  # ended_cleanly HOW EXIT_CODE: shows what the program said when it did not
  check "ended by $1 cleanly" "$2" "0"
  [ "$2" = 0 ] || tail -n 20 "$work/stderr"
}

# Ended without ever being moved, the first program of a session saves where it really stood.
fresh_display
start_clock
end_by TERM
contains "the place saved without a drag is the real one" "$(saved_settings)" "FORMX=210 FORMY=344"
rm -f "$work/zendrel.ini"

fresh_display
start_clock

position() { window_position "$wid"; }
net_state() { xprop -id "$wid" _NET_WM_STATE; }
above() { [[ "$(net_state)" == *_NET_WM_STATE_ABOVE* ]]; }

wait_until 10 at_place "$wid" 210,344
check "window at its design place" "$(position)" "210,344"
check "client width" "$(xwininfo -id "$wid" | awk '/Width:/ {print $NF}')" "136"
check "no frame" "$(xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //')" "0, 0, 0, 0"
contains "no taskbar button" "$(net_state)" "_NET_WM_STATE_SKIP_TASKBAR"

# Options > Stay On Top, chosen from the keyboard.
stay_on_top
wait_until 10 above
contains "stay on top after the menu command" "$(net_state)" "_NET_WM_STATE_ABOVE"
contains "still no taskbar button" "$(net_state)" "_NET_WM_STATE_SKIP_TASKBAR"
check "the same window" "$(xdotool search --onlyvisible --name '^Zendrel$' | head -n 1)" "$wid"

# A right press does nothing; a left press on the date label drags by the pointer's offset.
xdotool mousemove 260 370 mousedown 3 mousemove 300 400 mouseup 3
# A move that must not come.
stays_false 1 moved_from "$wid" 210,344
check "a right press moves nothing" "$(position)" "210,344"
drag_from_design_place
wait_until 10 at_place "$wid" 260,374
check "the first drag follows the pointer" "$(position)" "260,374"

end_by TERM
ended_cleanly "SIGTERM" "$code"
contains "settings written on SIGTERM" "$(saved_settings)" "STAYONTOP=1 "
contains "the place saved after a drag is the real one" "$(saved_settings)" "FORMX=260 FORMY=374"

# Every other way to end the program saves the settings the same way.
for ending in INT HUP close; do
  rm -f "$work/zendrel.ini"
  start_clock
  if [ "$ending" = close ]; then
    xdotool windowactivate --sync "$wid" 2>/dev/null
    wait_until 5 focused "$wid"
    xdotool key alt+F4
  else
    kill -s "$ending" "$app"
  fi
  wait_end
  ended_cleanly "$ending" "$code"
  check "settings written when ended by $ending" "$([ -f "$work/zendrel.ini" ] && echo written)" "written"
done

# Without any way to send ICMP the clock still shows: Ping is an optional command. Run as
# "nobody", whose group is outside the ping group range and who lacks the raw-socket capability.
range=$(cat /proc/sys/net/ipv4/ping_group_range 2>/dev/null || echo "0 0")
if [ "$(id -u)" -ne 0 ]; then
  skip_part "the start without ICMP needs root to run as nobody"
elif [ "$(awk '{print ($1 <= 65534 && 65534 <= $2)}' <<<"$range")" = 1 ]; then
  skip_part "nobody may send ICMP here (ping_group_range $range)"
else
  denied="$work/denied"
  mkdir "$denied"
  cp "$program" "$denied/zendrel"
  chown -R nobody "$denied"
  setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$denied" XDG_RUNTIME_DIR="$denied" \
    "$denied/zendrel" 2>/dev/null &
  unprivileged=$!
  pids+=($unprivileged)
  shown=$(wait_for_window Zendrel)
  check "without ICMP rights the clock shows" \
    "$([ -n "$shown" ] && xwininfo -id "$shown" | awk '/Width:/ {print $NF}')" "136"
  end_by TERM "$unprivileged"
  ended_cleanly "SIGTERM without ICMP rights" "$code"
  check "settings written" "$([ -f "$denied/zendrel.ini" ] && echo written)" "written"
fi

end_test
