#!/usr/bin/env bash
# The real program while the desktop changes under it: a monitor that shrinks or goes brings the
# window back and saves the place; a session manager's checkpoint saves without ending it, and
# its logout ends it in order; the end with a colour dialog open changes no colour; two copies on
# one file keep each other's choices; no session bus is launched and left behind, while a running
# one is used; a standard error nobody reads does not kill it.
set -uo pipefail
program=${1:?usage: x11-changes-test.sh PATH/TO/zendrel PATH/TO/session_manager}
session_manager=${2:?usage: x11-changes-test.sh PATH/TO/zendrel PATH/TO/session_manager}

source "$(dirname "$0")/../x11-session.sh"
run_in_own_pid_namespace "$0" "$@"
need_tools Xvfb openbox xdotool xwininfo xrandr dbus-daemon dbus-send xprop xwd
begin_session
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
cp "$program" "$work/zendrel"
options_item() {  # options_item N: the Nth item of the Options menu, from the keyboard
  local downs=()
  for _ in $(seq 2 "$1"); do downs+=(Down); done
  menu_command "$app" "$wid" Right Right "${downs[@]}"
}

# A monitor that shrinks, and one that goes with the window on it: within a second the window
# stands fully on the primary monitor again, and that place is saved. The expected place
# depends on the window's size, w × h.
while IFS='|' read -r what screen place setup change expected; do
  fresh_display "$screen"
  eval "$setup" >/dev/null
  ini "FORMX=${place%,*}" "FORMY=${place#*,}"
  start_clock
  check "$what: the place before" "$(window_position "$wid")" "$place"
  IFS=x read -r w h < <(size_of "$wid")
  eval "$change" >/dev/null
  expected=$(eval "echo $expected")
  back_and_saved() { at_place "$wid" "$1" && [ "$(saved_place)" = "$1" ]; }
  wait_until 1.2 back_and_saved "$expected"
  check "$what: the window is back on a monitor within a second" "$(window_position "$wid")" "$expected"
  check "$what: and that place is saved" "$(saved_place)" "$expected"
  kill -TERM "$app"
  wait_end "" 3
  check "$what: ended cleanly" "$code" 0
done <<'EOF'
a monitor shrunk|1280x800|1100,700|:|xrandr --setmonitor small 800/211x600/158+0+0 screen|$((800 - w)),$((600 - h))
a monitor removed|2560x800|2000,100|xrandr --setmonitor left 1280/340x800/210+0+0 screen; xrandr --setmonitor right 1280/340x800/210+1280+0 none|xrandr --delmonitor right|$((1280 - w)),100
EOF

# A session manager: a checkpoint saves what changed at once and the program carries on; a
# logout saves and ends it in order.
fresh_display
start_session_manager "$session_manager"
ini "SHARD=3" "FORMX=210" "FORMY=344"
start_clock
xdotool windowmove "$wid" 300 200
wait_until 5 at_place "$wid" 300,200
check "checkpoint: the program answers" "$(ask_manager checkpoint)" "checkpoint saved 1"
check "checkpoint: the move is saved at once" "$(saved_place)" "300,200"
# Had the checkpoint ended it, it would be gone by then.
sleep 1
check "checkpoint: the program carries on" "$(visible_windows "$app")" 1
check "logout: the program answers" "$(ask_manager logout)" "logout saved 1"
wait_end "" 3
check "logout: the program ended in order" "$code" 0
check "logout: the settings kept" "$(saved SHARD) $(saved_place)" "3 300,200"

# The end coming while a colour dialog is open (a signal, or the session's logout) is no answer
# of the user's: neither colour changes. Font Color is the second item of Options, Back Color
# the third.
while read -r dialog downs end; do
  ini "FONTCOLOR=65280" "BACKCOLOR=255" "FORMX=210" "FORMY=344"
  start_clock
  options_item "$downs"
  wait_until 5 menu_open
  check "$dialog dialog, $end: the dialog opened" "$(visible_windows "$app")" 2
  if [ "$end" = SIGTERM ]; then kill -TERM "$app"; else ask_manager logout >/dev/null; fi
  wait_end "" 3
  check "$dialog dialog, $end: ended in order" "$code" 0
  check "$dialog dialog, $end: the colours kept" "$(saved FONTCOLOR) $(saved BACKCOLOR)" "65280 255"
done <<'EOF'
Font-Color 2 SIGTERM
Back-Color 3 SIGTERM
Font-Color 2 logout
Back-Color 3 logout
EOF
exec {manager[1]}>&-
unset SESSION_MANAGER

# Two copies on one file: A's choice survives B's end, B having nothing new; B's own change
# (its place) survives A's.
ini "SHARD=0" "STAYONTOP=0" "FORMX=210" "FORMY=344"
start_clock
copy_a=$app
wid_a=$wid
start_clock
copy_b=$app
xdotool windowmove "$wid" 500 300
b_saved() { [ "$(saved_place)" = 500,300 ]; }
wait_until 5 b_saved
app=$copy_a wid=$wid_a options_item 1  # Stay On Top, in A
a_saved() { [ "$(saved STAYONTOP)" = 1 ]; }
wait_until 5 a_saved
for app in $copy_a $copy_b; do
  kill -TERM "$app"
  wait_end "" 3
done
check "two copies: A's choice and B's place both kept" "$(saved STAYONTOP) $(saved_place)" "1 500,300"

# Without a session bus none is launched and left behind; a bus that runs, named in
# DBUS_SESSION_BUS_ADDRESS or at $XDG_RUNTIME_DIR/bus, is used. The test has started no bus
# before, so in its own PID namespace any bus launcher or daemon is one the program started.
bus_peers() {  # bus_peers ADDRESS: the process of each connection on the bus
  local name
  for name in $(dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                  org.freedesktop.DBus.ListNames | grep -o '":[0-9.]*"' | tr -d '"'); do
    dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk '/uint32/ {print $2}'
  done
}
if ! command -v dbus-launch >/dev/null; then
  skip_part "dbus-launch is not installed, so no bus could be launched"
elif ! own_pid_namespace; then
  skip_part "no bus left behind: without a PID namespace of its own (root makes one) the test cannot tell a bus the program started from others"
else
  start_clock
  kill -TERM "$app"
  wait_end "" 3
  # A bus it launched would still run half a second after its end.
  sleep 0.5
  leftovers=$(running_in_own_namespace dbus-launch,dbus-daemon)
  check "no session bus: none launched and left behind" "$leftovers" ""
  [ -z "$leftovers" ] || kill $leftovers
fi
while read -r how address; do
  address=${address//\$work/$work}
  dbus-daemon --session --fork --address="$address" --print-pid=3 3>"$work/bus.pid" >/dev/null
  pids+=($(cat "$work/bus.pid"))
  if [ "$how" = variable ]; then export DBUS_SESSION_BUS_ADDRESS=$address; fi
  start_clock
  check "a bus $how: the program is on it" "$(bus_peers "$address" | grep -cx "$app")" 1
  kill -TERM "$app"
  wait_end "" 3
  unset DBUS_SESSION_BUS_ADDRESS
  kill "$(cat "$work/bus.pid")"
done <<'EOF'
variable unix:path=$work/bus
at-the-runtime-folder unix:path=$work/runtime/bus
EOF

# Standard error a pipe whose reader has gone: Qt's first warning (a runtime folder that others
# may read) does not end the program.
mkdir -m 755 "$work/open-runtime"
mkfifo "$work/stderr-pipe"
exec {reader}<>"$work/stderr-pipe"
XDG_RUNTIME_DIR=$work/open-runtime "$work/zendrel" 2>"$work/stderr-pipe" {reader}>&- </dev/null &
app=$!
pids+=($app)
exec {reader}>&-
wid=$(wait_for_window Zendrel "$app")
wait_until 10 drawn "$wid"
# Qt's first warning comes as the window shows; a program it killed would be gone by then.
sleep 1
check "standard error without a reader: the program runs" "$(visible_windows "$app")" 1
kill -TERM "$app"
wait_end "" 3
check "standard error without a reader: ended in order" "$code" 0

end_test
