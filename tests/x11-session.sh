# Shared by the tests that run the real program on an X server of their own: sourced, not run.
# The caller keeps a "pids" array of what to stop and a "work" scratch folder; begin_session
# makes both.

# Skips the test (exit status 77) unless every TOOL is on the PATH.
need_tools() {  # need_tools TOOL...
  local tool
  for tool; do command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }; done
}

# Runs the calling test over again in a PID namespace of its own with a /proc of its own, where
# every process is one the test started or one that those started (a daemon that left its parent
# too): there the test may look for processes by name and signal what it finds, and all of them
# end with it. Called first, as run_in_own_pid_namespace "$0" "$@". Without the right to make one
# (not root) the test goes on as it is, and own_pid_namespace is false.
run_in_own_pid_namespace() {
  if own_pid_namespace; then
    # The first process of a namespace ignores the signals it has no handler for.
    trap 'exit 143' TERM
    trap 'exit 130' INT
    return 0
  fi
  # The new /proc goes over the namespace's own copy of /proc, made private first: a mount that
  # spread back would cover /proc for every process on the machine. Only that copy is changed,
  # so the test runs in a chroot too, where / is no mount point and cannot be made private.
  local enter='mount --make-private /proc && mount -t proc proc /proc && exec "$@"'
  unshare --pid --fork --mount --propagation unchanged sh -c "$enter" sh true 2>/dev/null || return 0
  exec unshare --pid --fork --kill-child=TERM --mount --propagation unchanged sh -c "$enter" sh bash "$@"
}
own_pid_namespace() { [ $$ -eq 1 ]; }
# The processes named NAMES (comma-separated, as ps -C takes them) that still run (zombies have
# ended) in the test's own PID namespace, where all are the test's or its programs'.
running_in_own_namespace() {  # running_in_own_namespace NAMES
  own_pid_namespace || { echo "running_in_own_namespace: the test is not in a PID namespace of its own" >&2; return 1; }
  ps -C "$1" -o pid=,stat= | awk '$2 !~ /^Z/ {print $1}'
}

# Begins a test: "work", a new scratch folder unless given one; "pids", what to stop; a private
# runtime folder and none of the desktop's Qt or Wayland settings. At the exit each of "pids" gets
# $stop_signal (TERM unless set), then the commands in "at_exit" run, the test waits for what it
# started, and the folder goes (kept and named when KEEP_WORK is set).
begin_session() {  # begin_session [WORK]
  work=${1:-$(mktemp -d)}
  pids=()
  at_exit=()
  trap end_session EXIT
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR="$work/runtime"
  unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS WAYLAND_DISPLAY
}
end_session() {
  local pid step
  for pid in "${pids[@]}"; do kill -s "${stop_signal:-TERM}" "$pid" 2>/dev/null; done
  for step in "${at_exit[@]}"; do eval "$step"; done
  wait 2>/dev/null
  if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}

# Starts the test's XSMP session manager (path MANAGER) as the coprocess "manager" and exports
# its address as SESSION_MANAGER for the clocks started after it.
start_session_manager() {  # start_session_manager MANAGER
  coproc manager { exec "$1"; }
  pids+=($manager_PID)
  read -r -t 5 SESSION_MANAGER <&"${manager[0]}"
  export SESSION_MANAGER
}
ask_manager() {  # ask_manager COMMAND: the manager's answer once every client answered
  local answer=""
  echo "$1" >&"${manager[1]}"
  read -r -t 5 answer <&"${manager[0]}"
  echo "$answer"
}

# Every wait polls for its state, up to a generous deadline on a slow, shared machine.
wait_until() {  # wait_until SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS (to a tenth)
  local deadline whole=${1%.*} tenths=0
  [[ "$1" == *.* ]] && tenths=${1#*.} && tenths=${tenths:0:1}
  deadline=$(($(now_ms) + ${whole:-0} * 1000 + tenths * 100))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# A state that must not come: false as soon as COMMAND succeeds within SECONDS. It is watched
# for that long, the one kind of wait that cannot end early.
stays_false() {  # stays_false SECONDS COMMAND...
  ! wait_until "$@"
}

# Starts the copy of the program at work/zendrel (it keeps zendrel.ini beside itself), run by
# PREFIX if given, its standard error added to work/stderr: sets app, and wid once its window
# shows.
start_clock() {  # start_clock [PREFIX...]
  "$@" "$work/zendrel" 2>>"$work/stderr" </dev/null &
  app=$!
  pids+=("$app")
  wid=$(wait_for_window Zendrel "$app")
  [ -n "$wid" ] || { echo "FAIL: no Zendrel window appeared"; tail -n 20 "$work/stderr"; exit 1; }
  wait_until 10 drawn "$wid"
}
# True once window WID shows four colours or more (its first frame is drawn): the program has
# then handled its first expose, where it also puts itself on its saved place, so a move or a key
# from the test is no longer undone or lost. Uses xwd.
drawn() {  # drawn WID
  local size
  size=$(size_of "$1") || return 1
  [ "$(xwd -silent -id "$1" 2>/dev/null | tail -c $((${size%x*} * ${size#*x} * 4)) | od -An -v -tx4 |
    tr -s ' ' '\n' | sort -u | head -n 4 | wc -l)" -ge 4 ]
}

source "$(dirname "${BASH_SOURCE[0]}")/check.sh"

# A fresh display on a number the server picks, with a window manager (uses xprop); the previous one from
# this function is stopped. Qt misreads the first window's place in a fresh X session, so
# checks of that want a session of their own. Optional: the screen's size (800x600 unless
# given) and the desktop's Xft.dpi (none unless given).
x_pids=()
fresh_display() {  # fresh_display [WIDTHxHEIGHT [XFT_DPI]]
  local size=${1:-800x600} dpi=${2:-}
  for pid in "${x_pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
  x_pids=($!)
  wait_until 5 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
  pids+=("${x_pids[@]}")
  # An openbox that ended at its start is started again, twice at most.
  local openbox_pid
  for _ in 1 2 3; do
    openbox >>"$work/openbox.log" 2>&1 &
    openbox_pid=$!
    pids+=("$openbox_pid")
    wait_until 10 window_manager_runs_or_ended "$openbox_pid"
    kill -0 "$openbox_pid" 2>/dev/null && break
  done
  x_pids+=("$openbox_pid")
  window_manager_runs || { echo "FAIL: openbox did not start"; tail -n 5 "$work/openbox.log"; exit 1; }
  # After the window manager connects: the server forgets resources when its last client leaves.
  if [ -n "$dpi" ]; then echo "Xft.dpi: $dpi" | xrdb -nocpp -merge; fi
}

# True once a window manager runs on the display: it names its check window on the root window.
window_manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
window_manager_runs_or_ended() { window_manager_runs || process_ended "$1"; }  # ..._or_ended PID
process_ended() { ! kill -0 "$1" 2>/dev/null; }  # process_ended PID: gone (a zombie not yet waited for is not)

# The id of the visible window titled NAME (of program PID if given), or nothing. Each search
# is cut short after search_timeout seconds when that is set.
visible_window() {  # visible_window NAME [PID]
  ${search_timeout:+timeout "$search_timeout"} xdotool search --all --onlyvisible ${2:+--pid "$2"} --name "^$1\$" 2>/dev/null | head -n 1
}
# The id of the visible window titled NAME (of program PID if given), once it shows: up to
# window_wait seconds (30 unless set: a loaded machine is slow), and while COMMAND, if given,
# succeeds. Empty if it never does.
wait_for_window() {  # wait_for_window NAME [PID [COMMAND...]]
  local name=$1 pid=${2:-} id="" deadline
  shift $(($# < 2 ? $# : 2))
  deadline=$(($(now_ms) + ${window_wait:-30} * 1000))
  while id=$(visible_window "$name" "$pid"); [ -z "$id" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || break
    [ $# -eq 0 ] || "$@" || break
    sleep 0.02
  done
  echo "$id"
}

# A session bus of our own: exports DBUS_SESSION_BUS_ADDRESS, and sets bus_pid.
start_session_bus() {
  read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd' ')
  [ -n "$bus_pid" ] || { echo "FAIL: no session bus"; exit 1; }
  export DBUS_SESSION_BUS_ADDRESS
}

# A session bus of our own and the accessibility bus beside it, for assistive technology: the
# accessibility bus in a process group of its own (its bus daemon and registry are its children),
# with anything else given to start_in_group. All of them go last, each with everything it
# started, and are waited for: none outlives the test. Skips the test without at-spi2-core.
a11y_groups=()
start_buses() {
  local launcher=/usr/libexec/at-spi-bus-launcher bus_pid
  [ -x "$launcher" ] || { echo "SKIP: $launcher is missing (Debian package at-spi2-core)"; exit 77; }
  start_session_bus
  at_exit+=("stop_groups $bus_pid")
  start_in_group "$launcher" --launch-immediately --a11y=1
  wait_until 20 a11y_bus_owned_by "${a11y_groups[-1]}" || { echo "FAIL: the accessibility bus did not start"; exit 1; }
}
# True once PID owns the accessibility bus's name. Nothing may ask that name before: the session
# bus would start a launcher of its own for the question, outside the test's process groups and
# reading the desktop's settings store, and either launcher may win the name.
a11y_bus_owned_by() {  # a11y_bus_owned_by PID
  [ "$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus 2>/dev/null | awk '/uint32/ {print $2}')" = "$1" ]
}
start_in_group() {  # start_in_group COMMAND... (its output goes to work/group.log)
  setsid "$@" >>"$work/group.log" 2>&1 &
  a11y_groups+=($!)
}
stop_groups() {  # stop_groups BUS_PID
  local group pid left
  for group in "${a11y_groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null; done
  kill -TERM "$1" 2>/dev/null
  for _ in $(seq 50); do
    left=$( { for group in "${a11y_groups[@]}"; do pgrep -g "$group"; done; kill -0 "$1" 2>/dev/null && echo "$1"; } )
    [ -z "$left" ] && break
    sleep 0.1
  done
  for pid in $left; do kill -KILL "$pid" 2>/dev/null; done
  a11y_groups=()
}

# "X,Y" of a window's top-left corner on the screen.
window_position() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x "," y}'
}

# A copy of the program in FOLDER, which keeps zendrel.ini beside it; owned by OWNER if given.
copy_to() {  # copy_to FOLDER [OWNER]
  mkdir -p "$1"
  cp "$program" "$1/zendrel"
  [ -z "${2:-}" ] || chown -R "$2" "$1"
}

# The settings the copy in FOLDER (work unless given) keeps beside itself: written, read whole
# (the lines on one line), or one key's value.
ini_in() {  # ini_in FOLDER LINE...
  local folder=$1
  shift
  printf '%s\r\n' "$@" >"$folder/zendrel.ini"
}
ini() { ini_in "$work" "$@"; }  # ini LINE...
saved_settings() { { tr -d '\r' <"${1:-$work}/zendrel.ini"; } 2>/dev/null | tr '\n' ' '; }  # saved_settings [FOLDER]
saved() { { tr -d '\r' <"${2:-$work}/zendrel.ini"; } 2>/dev/null | grep "^$1=" | cut -d= -f2; }  # saved KEY [FOLDER]
saved_place() { echo "$(saved FORMX "${1:-}"),$(saved FORMY "${1:-}")"; }  # saved_place [FOLDER]
settings_hold() { [[ "$(saved_settings "${2:-}")" == *"$1"* ]]; }  # settings_hold PART [FOLDER]

# "WIDTHxHEIGHT" of a window.
size_of() {  # size_of WID
  xwininfo -id "$1" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h}'
}
at_place() { [ "$(window_position "$1")" = "$2" ]; }  # at_place WID X,Y
moved_from() { [ "$(window_position "$1")" != "$2" ]; }  # moved_from WID X,Y
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }  # focused WID
# How many windows of program PID are visible; a menu or a box open beside its window makes two.
visible_windows() {  # visible_windows PID
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l
}
menu_open() { [ "$(visible_windows "${1:-$app}")" -ge 2 ]; }  # menu_open [PID]
menu_closed() { [ "$(visible_windows "${1:-$app}")" -eq 1 ]; }  # menu_closed [PID]

# Opens the File menu of window WID of program PID from the keyboard, as a user without a mouse
# does: Alt+F, File being the one title with an access key, once the window has the focus; again
# while the window manager is still handing it over. The menu opens on its first item.
open_file_menu() {  # open_file_menu PID WID
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$2" 2>/dev/null
    wait_until 5 focused "$2"
    xdotool key alt+f
    wait_until 2 menu_open "$1" && return 0
    xdotool key Escape
  done
  echo "(the File menu of window $2 did not open)"
  return 1
}
# The menu (or box) open beside window WID of program PID: its window, or nothing.
open_popup() {  # open_popup PID WID
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | grep -vx "$2" | head -n 1
}
# Runs a menu command from the keyboard: File opened, then KEYS (Right: the next menu, on its
# first item; Down: the next item, over separators), then Return.
# File: Ping, Exit. Shard: the catalogue. Options: Stay On Top, Font Color, Back Color, About.
menu_command() {  # menu_command PID WID [KEY...]
  local pid=$1 wid=$2
  shift 2
  open_file_menu "$pid" "$wid" || return 1
  xdotool key "$@" Return
}

# File > Ping and Options > Stay On Top of the clock $app, from the keyboard.
ping_from_menu() { menu_command "$app" "$wid"; }
stay_on_top() { menu_command "$app" "$wid" Right Right; }

# Drags the window at its design place by 50,30 to 260,374, as a hand would: a left press on the
# date label, moved in two steps.
drag_from_design_place() {
  xdotool mousemove 260 370 mousedown 1
  sleep 0.3
  xdotool mousemove 290 390
  sleep 0.2
  xdotool mousemove 310 400
  sleep 0.3
  xdotool mouseup 1
}

# Milliseconds on a steady clock, for how long something took.
now_ms() {
  echo $(($(cut -d' ' -f1 /proc/uptime | tr -d .) * 10))
}
# Milliseconds on the wall clock, to set beside a file's time of change.
wall_ms() { date +%s%3N; }
# The file's time of its last change, in milliseconds on the wall clock.
changed_ms() { stat -c %.3Y "$1" | tr -d .; }  # changed_ms FILE

# Ending the program and timing it: started_ending marks the moment; wait_end waits up to SECONDS
# (10 unless given) for program PID ($app unless given) to end, and sets code to its exit status
# ("running" when it had to be killed) and took to the milliseconds since the mark ("timeout"
# then). A zombie has ended. end_by sends SIGNAL, then waits the same way.
started_ending() { end_start=$(now_ms); }
wait_end() {  # wait_end [PID [SECONDS]]
  local pid=${1:-$app} deadline
  deadline=$(($(now_ms) + ${2:-10} * 1000))
  code=running took=timeout
  while [ "$(now_ms)" -lt "$deadline" ]; do
    if ! grep -qs '^State:[[:space:]]*[RSD]' "/proc/$pid/status"; then
      took=$(($(now_ms) - ${end_start:-0}))
      wait "$pid"
      code=$?
      return 0
    fi
    sleep 0.01
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
end_by() {  # end_by SIGNAL [PID [SECONDS]]
  started_ending
  kill -s "$1" "${2:-$app}"
  wait_end "${2:-}" "${3:-}"
}
# Ends the program by SIGTERM and checks that it ended cleanly, showing what it said when not.
stop_clock() {  # stop_clock [WHAT]
  end_by TERM "" 30
  check "${1:+$1: }ended cleanly" "$code" 0
  [ "$code" = 0 ] || tail -n 20 "$work/stderr"
}
