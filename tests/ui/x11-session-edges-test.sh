#!/usr/bin/env bash
# The real program at the edges of a desktop session, on a real X server: a session manager's
# save request of every kind (local, global, both) saves at once; a session manager that dies
# leaves the clock running, and its change reaches the disk; a stop signal or the session's end
# while a box is open (an error at start, a failed save, About) ends the program within a second
# and saves what changed; another user's bus socket starts no bus.
set -uo pipefail
program=${1:?usage: x11-session-edges-test.sh PATH/TO/zendrel PATH/TO/session_manager}
session_manager=${2:?usage: x11-session-edges-test.sh PATH/TO/zendrel PATH/TO/session_manager}

source "$(dirname "$0")/../x11-session.sh"
run_in_own_pid_namespace "$0" "$@"
need_tools Xvfb openbox xdotool xwininfo xprop setpriv xwd
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: failed saves are made by running as nobody, and another user's socket by chown: both need root"
  exit 77
fi
begin_session
chmod 755 "$work"  # some copies run as nobody
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS

# Starts the copy in FOLDER, run by PREFIX if given: sets app.
launch() {  # launch FOLDER [PREFIX...]
  local folder=$1
  shift
  "$@" "$folder/zendrel" 2>>"$work/stderr" </dev/null &
  app=$!
  pids+=($app)
}
# The program's visible windows: its main window is a tool window, a box a dialog.
window_of_type() {  # window_of_type PID UTILITY|DIALOG
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$2" && echo "$id" && return
  done
}
# Waits up to 10 s for a visible window of program $app of TYPE: sets id to it. Fails, and counts
# a failure, when none comes.
wait_window_of_type() {  # wait_window_of_type UTILITY|DIALOG WHAT
  id=""
  shown_of_type() { id=$(window_of_type "$app" "$1") && [ -n "$id" ]; }
  wait_until 10 shown_of_type "$1" && { wait_until 10 drawn "$id"; return 0; }
  check "$2: the window of type $1 shows" none "$1"
  tail -n 5 "$work/stderr"
  return 1
}
wait_main_window() {  # wait_main_window WHAT: sets wid
  wait_window_of_type UTILITY "$1" && wid=$id
}
wait_box() { wait_window_of_type DIALOG "$1"; }
# Ends program $app at once, after a failed wait.
give_up() { kill -9 "$app" 2>/dev/null; wait "$app" 2>/dev/null; }
within_a_second() { [ "$took" != timeout ] && [ "$took" -lt 1000 ] && echo yes || echo "no ($took ms)"; }
# CPU time of program PID so far, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

fresh_display

# A session manager of the X session protocol, the desktop's side.
start_session_manager "$session_manager"

# Each kind of save request writes a move at once: the file holds it, written less than half a
# second after the move, before the background save could. A round where the program was too slow
# to tell is run again.
folder="$work/checkpoint"
copy_to "$folder"
for kind in local global both; do
  ini_in "$folder" "SHARD=3" "FORMX=210" "FORMY=344"
  launch "$folder"
  wait_main_window "a $kind checkpoint" || exit 1
  in_time=no
  for round in 1 2 3 4 5; do
    place="$((300 + round)),$((200 + round))"
    moved=$(wall_ms)
    xdotool windowmove "$wid" "${place%,*}" "${place#*,}"
    wait_until 5 at_place "$wid" "$place"
    answer=$(ask_manager "checkpoint $kind")
    written=$(changed_ms "$folder/zendrel.ini")
    if [ "$(saved_place "$folder")" = "$place" ] && [ $((written - moved)) -lt 500 ]; then
      in_time=yes
      break
    fi
    sleep 0.5
  done
  check "a $kind checkpoint: the program answers" "$answer" "checkpoint $kind saved 1"
  check "a $kind checkpoint: the move is saved at once" "$in_time" yes
  check "a $kind checkpoint: the program carries on" "$(visible_windows "$app")" 1
  end_by TERM "" 3
  check "a $kind checkpoint: then ended in order" "$code" 0
done

# The session manager killed: the clock runs on, without spinning, and its change made just before
# reaches the disk at its next save; so does one made after.
folder="$work/manager-killed"
copy_to "$folder"
ini_in "$folder" "SHARD=3" "FORMX=210" "FORMY=344"
mkfifo "$work/doomed-in"
"$session_manager" <"$work/doomed-in" >"$work/doomed-out" &
doomed=$!
pids+=($doomed)
exec {doomed_in}>"$work/doomed-in"
wait_until 5 test -s "$work/doomed-out"
launch "$folder" env SESSION_MANAGER="$(head -n 1 "$work/doomed-out")"
wait_main_window "the session manager killed" || exit 1
xdotool windowmove "$wid" 400 250
{ kill -KILL "$doomed" && wait "$doomed"; } 2>/dev/null
before=$(cpu_ticks "$app")
started=$(now_ms)
place_saved() { [ "$(saved_place "$folder")" = "$1" ]; }
wait_until 1.5 place_saved 400,250
check "the session manager killed: the clock runs on" "$(visible_windows "$app")" 1
check "and the change made before is saved" "$(saved_place "$folder")" "400,250"
xdotool windowmove "$wid" 420 260
wait_until 1.5 place_saved 420,260
check "a change made after is saved" "$(saved_place "$folder")" "420,260"
# The CPU it spends is measured over 3 s, however soon the saves came.
while [ $(($(now_ms) - started)) -lt 3000 ]; do sleep 0.1; done
spent=$(($(cpu_ticks "$app") - before))
echo "(CPU in the 3 s after the session manager was killed: $spent ticks)"
check "and the clock does not spin: CPU ticks in 3 s below 30" "$((spent < 30))" 1
end_by TERM "" 3
check "the session manager killed: the clock ends in order later" "$code" 0
check "nothing said of the library's exit" "$(grep -c 'doing an exit' "$work/stderr")" 0
exec {doomed_in}>&-

# A box open when the end comes. The main window is moved just before, so the exit save has
# something of its own to write. A too long PINGSUFFIX or a settings file that is a symbolic link
# brings a box at start; About is the fourth item of Options.
long_suffix=".$(printf 'a%.0s' $(seq 260))"
while IFS='|' read -r what setup end; do
  folder="$work/box-$RANDOM"
  copy_to "$folder"
  case "$setup" in
  suffix) ini_in "$folder" "SHARD=3" "FORMX=210" "FORMY=344" "PINGSUFFIX=$long_suffix" ;;
  link)
    ini_in "$work" "SHARD=3" "FORMX=210" "FORMY=344"
    mv "$work/zendrel.ini" "$folder/target.ini"
    ln -s target.ini "$folder/zendrel.ini"
    ;;
  about) ini_in "$folder" "SHARD=3" "FORMX=210" "FORMY=344" ;;
  esac
  launch "$folder"
  if [ "$setup" = about ]; then
    wait_main_window "$what" || { give_up; continue; }
    menu_command "$app" "$wid" Right Right Down Down Down  # Options > About
  fi
  wait_box "$what" && wait_main_window "$what, with the box" || { give_up; continue; }
  xdotool windowmove "$wid" 500 300
  wait_until 5 at_place "$wid" 500,300
  started_ending
  case "$end" in
  logout) ask_manager logout >/dev/null ;;
  *) kill -s "$end" "$app" ;;
  esac
  wait_end "" 3
  echo "($what, $end: ended after $took ms)"
  check "$what, $end: ends within a second" "$(within_a_second)" yes
  check "$what, $end: in order" "$code" 0
  check "$what, $end: the move just before is saved" "$(saved_place "$folder")" "500,300"
done <<'EOF'
a box at start (a too long PINGSUFFIX)|suffix|TERM
a box at start (a too long PINGSUFFIX)|suffix|INT
a box at start (a too long PINGSUFFIX)|suffix|logout
a box at start (a settings file that is a link)|link|HUP
About|about|TERM
About|about|logout
EOF

# A failed save's box: the copy runs as nobody in a folder of root's, and the folder becomes its own
# while the box is open; the save at the end then works. In the background, the box of the first
# failed save. At the end (Exit chosen, File's second item), the box of the exit save, shown after
# the event loop ended; the user has closed the background one before.
as_nobody() { exec setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$folder" XDG_RUNTIME_DIR="$folder/runtime" "$@"; }
for when in background exit; do
  folder="$work/failed-$when"
  copy_to "$folder"
  mkdir -m 700 "$folder/runtime"
  chown nobody "$folder/runtime"
  ini_in "$folder" "SHARD=3" "FORMX=210" "FORMY=344"
  what="the box of a failed save ($when)"
  launch "$folder" as_nobody
  wait_main_window "$what" || { give_up; continue; }
  xdotool windowmove "$wid" 500 300
  wait_box "$what" || { give_up; continue; }
  if [ "$when" = exit ]; then
    xdotool windowactivate --sync "$id" key Return
    no_box() { [ -z "$(window_of_type "$app" DIALOG)" ]; }
    wait_until 5 no_box
    menu_command "$app" "$wid" Down  # File > Exit
    wait_box "$what, at the end" || { give_up; continue; }
  else
    xdotool windowmove "$wid" 520 320
    wait_until 5 at_place "$wid" 520,320
  fi
  chown nobody "$folder"
  end_by TERM "" 3
  echo "($what, TERM: ended after $took ms)"
  expected=$([ "$when" = exit ] && echo 500,300 || echo 520,320)
  check "$what, TERM: ends within a second" "$(within_a_second)" yes
  check "$what, TERM: in order" "$code" 0
  check "$what, TERM: what changed is saved" "$(saved_place "$folder")" "$expected"
done
exec {manager[1]}>&-
unset SESSION_MANAGER

# Another user's bus socket at $XDG_RUNTIME_DIR/bus (as sudo -E leaves root), and no bus named: the
# program runs without a bus and starts none. The test starts no bus, so in its own PID namespace
# any bus launcher or daemon is one the program started.
if ! command -v dbus-launch >/dev/null || ! command -v python3 >/dev/null; then
  skip_part "dbus-launch or python3 is not installed, so no bus could be launched or no socket made"
elif ! own_pid_namespace; then
  skip_part "another user's bus socket: the test could make no PID namespace of its own, so it cannot tell a bus the program started from others"
else
  folder="$work/foreign-bus"
  copy_to "$folder"
  mkdir -m 700 "$folder/runtime"
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$folder/runtime/bus"
  chown nobody "$folder/runtime/bus"
  launch "$folder" env XDG_RUNTIME_DIR="$folder/runtime"
  wait_main_window "another user's bus socket" || exit 1
  # A bus it launched would be running by then.
  sleep 1
  check "another user's bus socket: the clock runs" "$(visible_windows "$app")" 1
  check "and no bus is launched" "$(running_in_own_namespace dbus-launch,dbus-daemon)" ""
  end_by TERM "" 3
  check "and it ends in order" "$code" 0
  # A bus it launched would still run half a second after its end.
  sleep 0.5
  leftovers=$(running_in_own_namespace dbus-launch,dbus-daemon)
  check "another user's bus socket: no bus left behind" "$leftovers" ""
  [ -z "$leftovers" ] || kill $leftovers
fi

end_test
