#!/usr/bin/env bash
# Whole-program footprint of the clock beside its peers: the minimal Qt 6 window (yardstick),
# a minimal GTK 3 label window (gtk_label) and `xclock -digital -update 1`.
#
# bash bench/footprint.sh [BUILD_DIR]   (as root: the clock opens its ICMP socket at start)
# - Start-up: RUNS (default 9) starts of each in turn, each on a fresh Xvfb without a window
#   manager; medians of exec to the window mapped and of exec to the first frame showing the time.
# - Memory: each program alone on a fresh Xvfb, SETTLE_SECONDS (3) after mapping. USS is only
#   honest while no other process maps the same toolkit libraries: sampled when none does, or
#   the ones that did are named.
# - CPU and wake-ups: all programs side by side on one Xvfb with openbox, so they share the
#   machine's load; WINDOWS (3) consecutive windows of IDLE_SECONDS (60), medians. CPU is the
#   scheduler's run time of every thread; a wake-up is a context switch of any of its threads.
# Prints "figure zendrel yardstick gtk_label xclock" lines ("-" where a program is missing) and
# "shared PROGRAM TEXT" lines naming other processes that mapped its toolkit while it was sampled.
set -euo pipefail

build_dir=${1:-build}
runs=${RUNS:-9}
settle=${SETTLE_SECONDS:-3}
idle=${IDLE_SECONDS:-60}
windows=${WINDOWS:-3}
wait_mapped=$(realpath -m "$build_dir/bench/wait_mapped")

command -v Xvfb >/dev/null || { echo "footprint: Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
for tool in "$build_dir/zendrel" "$build_dir/bench/yardstick" "$wait_mapped"; do
  [ -x "$tool" ] || { echo "footprint: $tool is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work
# GTK would otherwise look for an accessibility bus that a bare X server lacks.
export NO_AT_BRIDGE=1
# The clock runs from the scratch folder, so its zendrel.ini goes there too.
cp "$build_dir/zendrel" "$build_dir/bench/yardstick" "$work/"

programs=(zendrel yardstick gtk_label xclock)
declare -A command=([zendrel]="$work/zendrel" [yardstick]="$work/yardstick"
                    [gtk_label]="$(realpath -m "$build_dir/bench/gtk_label")" [xclock]="xclock -digital -update 1")
# The toolkit libraries whose pages another process would make look shared.
declare -A toolkit=([zendrel]=libQt6 [yardstick]=libQt6 [gtk_label]="libgtk-3|libgdk-3" [xclock]=libXaw)
present=()
for name in "${programs[@]}"; do
  read -r program _ <<<"${command[$name]}"
  if command -v "$program" >/dev/null; then present+=("$name"); else echo "footprint: $name is missing" >&2; fi
done

xvfb_pid= wm_pid=
declare -A waiter_pid app_pid
stop_apps() {
  local name
  for name in "${!app_pid[@]}"; do kill -TERM "${app_pid[$name]}" 2>/dev/null || true; done
  for name in "${!waiter_pid[@]}"; do wait "${waiter_pid[$name]}" 2>/dev/null || true; done
  waiter_pid=() app_pid=()
}
stop_display() {
  stop_apps
  for pid in $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  xvfb_pid= wm_pid=
}
trap 'stop_display; rm -rf "$work"' EXIT

# A fresh Xvfb as DISPLAY; with "wm", openbox on it too.
fresh_display() {
  stop_display
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "footprint: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(cat "$work/display")"
  if [ "${1:-}" = wm ]; then
    openbox >/dev/null 2>&1 &
    wm_pid=$!
    sleep 1
  fi
}

# launch NAME [--time-frame]: starts NAME and waits for its window; sets app_pid[NAME] and
# leaves wait_mapped's lines in $work/mapped-NAME.
launch() {
  local name=$1 out=$work/mapped-$1
  rm -f "$out" "$work/zendrel.ini"
  # shellcheck disable=SC2086
  (cd "$work" && exec "$wait_mapped" ${2:-} ${command[$name]}) >"$out" 2>"$work/stderr-$name" &
  waiter_pid[$name]=$!
  until grep -q '^pid ' "$out" 2>/dev/null; do
    if ! kill -0 "${waiter_pid[$name]}" 2>/dev/null; then
      echo "footprint: $name did not open its window:" >&2
      cat "$work/stderr-$name" >&2
      return 1
    fi
    sleep 0.05
  done
  app_pid[$name]=$(awk '$1 == "pid" { print $2 }' "$out")
}
value() { awk -v name="$1" '$1 == name { print $2 }' "$2"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rollup_kb() { awk -v fields="$2" 'index(fields, $1) { s += $2 } END { print s }' "/proc/$1/smaps_rollup"; }
# time on CPU of every thread, in ns (the scheduler's own count)
run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }
# context switches, voluntary and not, of every thread
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/_ctxt_switches:/ { s += $2 } END { print s }'; }
# Other processes that map the toolkit libraries of PID (pattern PATTERN), as "name(pid)" words.
sharers() {
  local pid=$1 pattern=$2 other
  for other in /proc/[0-9]*; do
    other=${other#/proc/}
    [ "$other" = "$pid" ] && continue
    grep -Eqs "$pattern" "/proc/$other/maps" && printf '%s(%s) ' "$(cat "/proc/$other/comm" 2>/dev/null)" "$other"
  done
  return 0
}

for _ in $(seq "$runs"); do
  for name in "${present[@]}"; do
    fresh_display
    launch "$name" --time-frame
    value mapped_ms "$work/mapped-$name" >>"$work/start-$name"
    frame=$(value time_frame_ms "$work/mapped-$name")
    case "$frame" in -*) ;; *) echo "$frame" >>"$work/frame-$name" ;; esac
  done
done

# On a shared machine another program may map the same toolkit for a while: each sample waits
# (up to a minute) for a moment when none does before and after it, and names any that did.
declare -A uss pss dirty threads shared
for name in "${present[@]}"; do
  fresh_display
  launch "$name"
  sleep "$settle"
  pid=${app_pid[$name]}
  for _ in $(seq 60); do
    shared[$name]=$(sharers "$pid" "${toolkit[$name]}")
    [ -n "${shared[$name]}" ] && { sleep 1; continue; }
    uss[$name]=$(rollup_kb "$pid" "Private_Clean: Private_Dirty:")
    pss[$name]=$(rollup_kb "$pid" "Pss:")
    dirty[$name]=$(rollup_kb "$pid" "Private_Dirty:")
    shared[$name]=$(sharers "$pid" "${toolkit[$name]}")
    [ -z "${shared[$name]}" ] && break
  done
  if [ -n "${shared[$name]}" ]; then
    uss[$name]=$(rollup_kb "$pid" "Private_Clean: Private_Dirty:")
    pss[$name]=$(rollup_kb "$pid" "Pss:")
    dirty[$name]=$(rollup_kb "$pid" "Private_Dirty:")
  fi
  threads[$name]=$(ls "/proc/$pid/task" | wc -l)
done

fresh_display wm
for name in "${present[@]}"; do launch "$name"; done
sleep "$settle"
for _ in $(seq "$windows"); do
  declare -A run0 switch0
  for name in "${present[@]}"; do
    run0[$name]=$(run_ns "${app_pid[$name]}") switch0[$name]=$(switches "${app_pid[$name]}")
  done
  sleep "$idle"
  for name in "${present[@]}"; do
    pid=${app_pid[$name]}
    awk -v a="${run0[$name]}" -v b="$(run_ns "$pid")" -v s="$idle" 'BEGIN { printf "%.1f\n", (b - a) / 1e6 * 60 / s }' >>"$work/cpu-$name"
    awk -v a="${switch0[$name]}" -v b="$(switches "$pid")" -v s="$idle" 'BEGIN { printf "%.2f\n", (b - a) / s }' >>"$work/wakeups-$name"
  done
done
stop_display

# figure NAME: one line with each program's value, "-" for a program that did not run
line() {
  local name out="$1"
  shift
  for name in "${programs[@]}"; do
    local v
    v=$("$@" "$name")
    out+=" ${v:--}"
  done
  echo "$out"
}
median_of() { if [ -s "$work/$1-$2" ]; then median <"$work/$1-$2"; fi; }
from() { local -n map=$1; echo "${map[$2]:-}"; }

echo "# figure ${programs[*]}   ($runs starts each; memory alone after $settle s; CPU side by side, median of $windows x $idle s)"
line start_ms median_of start
line time_frame_ms median_of frame
line uss_kb from uss
line pss_kb from pss
line private_dirty_kb from dirty
line threads from threads
line wakeups_per_s median_of wakeups
line cpu_ms_per_min median_of cpu
for name in "${present[@]}"; do
  [ -n "${shared[$name]}" ] && echo "shared $name ${shared[$name]}"
done
exit 0
