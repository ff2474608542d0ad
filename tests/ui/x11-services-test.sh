#!/usr/bin/env bash
# The real program beside desktop services that misbehave, on a real X server: a session bus that
# accepts and never answers, one that only greets, a real bus stopped (before the start and while
# the clock runs), its accessibility service stopped (likewise), a service that keeps saying the
# accessibility status changed and never answers, a silent bus socket at $XDG_RUNTIME_DIR/bus, a
# session manager that never answers and a real one stopped. In each: the window maps within 2 s,
# the date-time changes every second, a Shard choice is handled within 100 ms, and a stop signal
# (SIGTERM, SIGINT and SIGHUP in turn) ends the program within a second, in order, with the choice
# saved. Figures are printed for each.
# MAP_WAIT (30) is how long a window is waited for, in seconds; ONLY, a pattern, runs only the cases
# whose names match it.
set -uo pipefail
program=${1:?usage: x11-services-test.sh PATH/TO/zendrel PATH/TO/fake_bus PATH/TO/session_manager}
fake_bus=${2:?usage: x11-services-test.sh PATH/TO/zendrel PATH/TO/fake_bus PATH/TO/session_manager}
session_manager=${3:?usage: x11-services-test.sh PATH/TO/zendrel PATH/TO/fake_bus PATH/TO/session_manager}

source "$(dirname "$0")/../x11-session.sh"
need_tools Xvfb openbox xdotool xwd md5sum dbus-daemon dbus-send setsid xprop
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "SKIP: $launcher is missing (Debian package at-spi2-core)"; exit 77; }
begin_session
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
cp "$program" "$work/zendrel"
map_wait=${MAP_WAIT:-30}
# A change is written half a second after it, gathered with the changes that follow, by a timer
# that may fire 5% early: the time taken off a choice's write.
save_delay_ms=475

# What each case stopped, to go on again before the end: a stopped process ends only once it runs.
stopped=()
stop_process() {  # stop_process PID...
  kill -STOP "$@"
  stopped+=("$@")
}
resume_stopped() {
  [ ${#stopped[@]} -gt 0 ] && kill -CONT "${stopped[@]}" 2>/dev/null
  stopped=()
}
at_exit+=(resume_stopped)

# The test's own session bus (start_session_bus) sets bus_pid. The accessibility service beside
# it, in a process group of its own (its bus daemon is its child): sets a11y_group.
bus_pid="" a11y_group=""
start_accessibility() {  # start_accessibility true|false: the desktop's accessibility switch
  start_in_group "$launcher" --launch-immediately --a11y=1
  a11y_group=${a11y_groups[-1]}
  wait_until 20 a11y_bus_owned_by "$a11y_group" || { echo "FAIL: the accessibility bus did not start"; exit 1; }
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled "variant:boolean:$1" >/dev/null
}
stop_buses() {
  resume_stopped
  [ -n "$bus_pid" ] && stop_groups "$bus_pid"
  bus_pid="" a11y_group=""
  unset DBUS_SESSION_BUS_ADDRESS
}
at_exit+=(stop_buses)

# A fake bus or a silent socket of MODE at PATH, until the case ends: sets fake.
fakes=()
start_fake() {  # start_fake MODE ARGUMENTS...
  coproc fake_output { exec "$fake_bus" "$@"; }
  fake=$fake_output_PID
  pids+=("$fake")
  fakes+=("$fake")
  local ready=""
  read -r -t 10 ready <&"${fake_output[0]}"
  [ "$ready" = ready ] || { echo "FAIL: fake_bus $* did not start"; exit 1; }
}
stop_fakes() {
  local pid
  for pid in "${fakes[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  fakes=()
}
# The test's session manager (its coprocess is "manager"): sets manager_pid.
start_manager() {
  start_session_manager "$session_manager"
  manager_pid=$manager_PID
}
manager_pid=""
stop_manager() {
  resume_stopped
  [ -n "$manager_pid" ] || return 0
  exec {manager[1]}>&- 2>/dev/null
  kill "$manager_pid" 2>/dev/null
  wait "$manager_pid" 2>/dev/null
  manager_pid=""
  unset SESSION_MANAGER
}

# The window's picture, to tell when it changes.
picture() { xwd -silent -id "$1" 2>/dev/null | md5sum | cut -c1-32; }
# Samples the window for SECONDS: sets changes and gap (the longest time in ms without a change,
# counting from the first change).
watch_ticks() {  # watch_ticks SECONDS
  local until=$(($(now_ms) + $1 * 1000)) last="" now shot first=""
  changes=0 gap=0
  last_shot=$(picture "$wid")
  while [ "$(now_ms)" -lt "$until" ]; do
    shot=$(picture "$wid")
    now=$(now_ms)
    if [ "$shot" != "$last_shot" ]; then
      if [ -n "$last" ]; then [ $((now - last)) -gt "$gap" ] && gap=$((now - last)); fi
      [ -z "$first" ] && first=$now
      last=$now
      changes=$((changes + 1))
    fi
    last_shot=$shot
    sleep 0.05
  done
  # No change since the last one counts too.
  if [ -n "$last" ]; then [ $((until - last)) -gt "$gap" ] && gap=$((until - last)); else gap=$(($1 * 1000)); fi
}
# Chooses the Shard menu's second entry from the keyboard, timing from the key that chooses it
# to the settings file's write: sets choice (ms, the save's delay taken off) and chosen (the entry
# saved).
choose_shard() {
  local before pressed written="" file_menu
  choice=none chosen=none
  open_file_menu "$app" "$wid" || return
  file_menu=$(open_popup "$app" "$wid")
  xdotool key Right Down
  shard_menu() { local popup; popup=$(open_popup "$app" "$wid") && [ -n "$popup" ] && [ "$popup" != "$file_menu" ]; }
  wait_until 5 shard_menu || return
  before=$(changed_ms "$work/zendrel.ini")
  pressed=$(wall_ms)
  xdotool key Return
  shard_written() { written=$(changed_ms "$work/zendrel.ini") && [ "$written" != "$before" ] && [ "$(saved SHARD)" != 3 ]; }
  wait_until 5 shard_written && choice=$((written - pressed - save_delay_ms)) && chosen=$(saved SHARD)
}

# One case: PREPARE sets up the services before the start, DURING runs once the window shows.
stop_signals=(TERM INT HUP) cases=0
run_case() {  # run_case WHAT PREPARE DURING
  local what=$1 mapped=never
  [[ "$what" =~ ${ONLY:-.} ]] || return 0
  local signal=${stop_signals[cases++ % 3]}
  echo "--- $what"
  ini "SHARD=3" "FORMX=210" "FORMY=344"
  : >"$work/stderr"
  eval "$2"
  local started
  started=$(now_ms)
  "$work/zendrel" 2>>"$work/stderr" </dev/null &
  app=$!
  pids+=("$app")
  wid=$(window_wait=$map_wait wait_for_window Zendrel "$app")
  [ -n "$wid" ] && mapped=$(($(now_ms) - started))
  changes=0 gap=none choice=none chosen=none
  if [ -n "$wid" ]; then
    eval "$3"
    # The ticks are watched from half a second after what the case does while the clock runs.
    sleep 0.5
    watch_ticks 4
    choose_shard
  fi
  end_by "$signal" "$app" 3
  local shard
  shard=$(saved SHARD)
  echo "($what: mapped after $mapped ms; $changes changes in 4 s, longest gap $gap ms; Shard choice handled after $choice ms; SIG$signal: gone after $took ms, status $code)"
  check "$what: the window maps within 2 s" "$([ "$mapped" != never ] && [ "$mapped" -le 2000 ] && echo yes || echo "no ($mapped)")" yes
  check "$what: the date-time changes every second" "$([ "$gap" != none ] && [ "$changes" -ge 3 ] && [ "$gap" -le 1500 ] && echo yes || echo "no ($changes changes, gap $gap)")" yes
  check "$what: a Shard choice within 100 ms" "$([ "$choice" != none ] && [ "$choice" -le 100 ] && echo yes || echo "no ($choice)")" yes
  check "$what: SIG$signal ends it within a second" "$([ "$took" != timeout ] && [ "$took" -lt 1000 ] && echo yes || echo "no ($took)")" yes
  check "$what: in order" "$code" 0
  check "$what: the choice saved" "$([ "$chosen" != none ] && [ "$chosen" != 3 ] && echo "$shard" || echo "no choice")" "$chosen"
  resume_stopped
  stop_fakes
}

fresh_display

run_case "a healthy bus with the accessibility service" 'start_session_bus; start_accessibility false' :
stop_buses
run_case "a bus socket that accepts and never answers" \
  'start_fake silent "$work/silent-bus"; export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/silent-bus"' :
unset DBUS_SESSION_BUS_ADDRESS
run_case "a bus that answers only the greeting" \
  'start_fake greeting "$work/greeting-bus"; export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/greeting-bus"' :
unset DBUS_SESSION_BUS_ADDRESS
run_case "a silent bus socket at \$XDG_RUNTIME_DIR/bus, no address set" 'start_fake silent "$XDG_RUNTIME_DIR/bus"' :
rm -f "$XDG_RUNTIME_DIR/bus"
run_case "a real bus stopped before the start" 'start_session_bus; start_accessibility false; stop_process "$bus_pid"' :
stop_buses
# Stopped once Qt has asked what it asks after the first frame, a second after the window shows.
run_case "a real bus stopped while the clock runs" 'start_session_bus; start_accessibility false' 'sleep 1; stop_process "$bus_pid"'
stop_buses
run_case "the accessibility service stopped before the start" \
  'start_session_bus; start_accessibility false; stop_process $(pgrep -g "$a11y_group" -x at-spi-bus-laun)' :
stop_buses
# Stopped once Qt's accessibility has set itself up, a second after the window shows.
run_case "the accessibility service stopped while the clock runs, accessibility on" \
  'start_session_bus; start_accessibility true' 'sleep 1; stop_process $(pgrep -g "$a11y_group")'
stop_buses
run_case "a service that says the accessibility status changed every 2 s and never answers, from the start" \
  'start_session_bus; start_fake storm "$DBUS_SESSION_BUS_ADDRESS" 2' :
stop_buses
run_case "a service that says the accessibility status changed every 2 s and never answers, started later" \
  'start_session_bus' 'start_fake storm "$DBUS_SESSION_BUS_ADDRESS" 2'
stop_buses
run_case "no bus; a session manager socket that accepts and never answers" \
  'start_fake silent "$work/silent-ice"; export SESSION_MANAGER="local/$HOSTNAME:$work/silent-ice"' :
unset SESSION_MANAGER
run_case "no bus; a real session manager stopped before the start" 'start_manager; stop_process "$manager_pid"' :
stop_manager
run_case "no bus; a real session manager stopped while the clock runs" 'start_manager' 'stop_process "$manager_pid"'
stop_manager

end_test
