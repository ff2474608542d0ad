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
wait_until() {  # wait_until SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Starts the copy of the program at work/zendrel (it keeps zendrel.ini beside itself), run by
# PREFIX if given, its standard error added to work/stderr: sets app, and wid once its window
# shows.
start_clock() {  # start_clock [PREFIX...]
  "$@" "$work/zendrel" 2>>"$work/stderr" </dev/null &
  app=$!
  pids+=("$app")
  wid=$(wait_for_window Zendrel)
  [ -n "$wid" ] || { echo "FAIL: no Zendrel window appeared"; tail -n 20 "$work/stderr"; exit 1; }
  sleep 0.5
}

source "$(dirname "${BASH_SOURCE[0]}")/check.sh"

# A fresh display on a number the server picks, with a window manager; the previous one from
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
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
  openbox >/dev/null 2>&1 &
  x_pids+=($!)
  pids+=("${x_pids[@]}")
  sleep 1
  # After the window manager connects: the server forgets resources when its last client leaves.
  if [ -n "$dpi" ]; then echo "Xft.dpi: $dpi" | xrdb -nocpp -merge; fi
}

# The id of the visible window titled NAME, once it shows (up to 30 s on a loaded machine); empty
# if it never does.
wait_for_window() {
  local id=""
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}

# A session bus of our own and the accessibility bus beside it, for assistive technology: the
# accessibility bus in a process group of its own (its bus daemon and registry are its children),
# with anything else given to start_in_group. All of them go last, each with everything it
# started, and are waited for: none outlives the test. Skips the test without at-spi2-core.
a11y_groups=()
start_buses() {
  local launcher=/usr/libexec/at-spi-bus-launcher bus_pid
  [ -x "$launcher" ] || { echo "SKIP: $launcher is missing (Debian package at-spi2-core)"; exit 77; }
  read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd' ')
  [ -n "$bus_pid" ] || { echo "FAIL: no session bus"; exit 1; }
  export DBUS_SESSION_BUS_ADDRESS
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

# Opens the menu whose title is at TITLE_X,TITLE_Y in the window of program PID and clicks the item
# at ITEM_X,ITEM_Y once the menu shows, after the pointer has rested on it as a hand's would.
menu_command() {  # menu_command PID TITLE_X TITLE_Y ITEM_X ITEM_Y
  xdotool mousemove "$2" "$3" click 1
  for _ in $(seq 100); do
    [ "$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.1
  done
  sleep 0.3
  xdotool mousemove "$4" "$5"
  sleep 0.3
  xdotool click 1
}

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

# How many windows of program PID are visible.
visible_windows() {  # visible_windows PID
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l
}

# Milliseconds on a steady clock, for how long something took.
now_ms() {
  echo $(($(cut -d' ' -f1 /proc/uptime | tr -d .) * 10))
}
