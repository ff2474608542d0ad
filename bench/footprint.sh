#!/usr/bin/env bash
# Whole-program footprint of the clock against the yardstick window: time from exec to a mapped
# window, memory, and CPU while idle.
#
# bash bench/footprint.sh [BUILD_DIR]   (as root: the clock opens its ICMP socket at start)
# RUNS (default 9) start-ups of each, alternating, median reported; then each program alone:
# memory SETTLE_SECONDS (3) after mapping, CPU over IDLE_SECONDS (60). Every start gets a fresh
# Xvfb display without a window manager. Prints "figure zendrel yardstick" lines.
set -euo pipefail

build_dir=${1:-build}
runs=${RUNS:-9}
settle=${SETTLE_SECONDS:-3}
idle=${IDLE_SECONDS:-60}
wait_mapped=$build_dir/bench/wait_mapped

command -v Xvfb >/dev/null || { echo "footprint: Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
for tool in "$build_dir/zendrel" "$build_dir/bench/yardstick" "$wait_mapped"; do
  [ -x "$tool" ] || { echo "footprint: $tool is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work
# Both run from the scratch folder, so the clock's zendrel.ini goes there too.
cp "$build_dir/zendrel" "$build_dir/bench/yardstick" "$work/"

xvfb_pid= waiter_pid= app_pid=
stop() {
  if [ -n "$app_pid" ]; then kill -TERM "$app_pid" 2>/dev/null || true; fi
  if [ -n "$waiter_pid" ]; then wait "$waiter_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  xvfb_pid= waiter_pid= app_pid=
}
trap 'stop; rm -rf "$work"' EXIT

# Starts NAME on a fresh display and waits for its window; sets app_pid and mapped_ms.
launch() {
  rm -f "$work/display" "$work/mapped" "$work/zendrel.ini"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "footprint: Xvfb did not start" >&2; return 1; }
  DISPLAY=":$(cat "$work/display")" "$wait_mapped" "$work/$1" >"$work/mapped" 2>"$work/stderr" &
  waiter_pid=$!
  until grep -q '^pid ' "$work/mapped" 2>/dev/null; do
    if ! kill -0 "$waiter_pid" 2>/dev/null; then
      echo "footprint: $1 did not open its window:" >&2
      cat "$work/stderr" >&2
      return 1
    fi
    sleep 0.05
  done
  app_pid=$(awk '$1 == "pid" { print $2 }' "$work/mapped")
  mapped_ms=$(awk '$1 == "mapped_ms" { print $2 }' "$work/mapped")
}

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.1f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
private_kb() { awk -v fields="$2" 'index(fields, $1) { s += $2 } END { print s }' "/proc/$1/smaps_rollup"; }
# utime + stime of the whole process, in ms (clock-tick resolution)
cpu_ms() { sed 's/.*) //' "/proc/$1/stat" | awk -v hz="$(getconf CLK_TCK)" '{ print ($12 + $13) * 1000 / hz }'; }
# time on CPU of every thread, in ms (scheduler's ns resolution)
run_ms() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { print s / 1e6 }'; }

programs=(zendrel yardstick)
for _ in $(seq "$runs"); do
  for name in "${programs[@]}"; do
    launch "$name"
    echo "$mapped_ms" >>"$work/start-$name"
    stop
  done
done

declare -A uss dirty cpu runtime
for name in "${programs[@]}"; do
  launch "$name"
  sleep "$settle"
  uss[$name]=$(private_kb "$app_pid" "Private_Clean: Private_Dirty:")
  dirty[$name]=$(private_kb "$app_pid" "Private_Dirty:")
  cpu0=$(cpu_ms "$app_pid") run0=$(run_ms "$app_pid")
  sleep "$idle"
  cpu[$name]=$(awk -v a="$cpu0" -v b="$(cpu_ms "$app_pid")" 'BEGIN { print b - a }')
  runtime[$name]=$(awk -v a="$run0" -v b="$(run_ms "$app_pid")" 'BEGIN { printf "%.1f\n", b - a }')
  stop
done

echo "# figure zendrel yardstick   ($runs starts each; idle $idle s)"
echo "start_ms $(median <"$work/start-zendrel") $(median <"$work/start-yardstick")"
echo "uss_kb ${uss[zendrel]} ${uss[yardstick]}"
echo "private_dirty_kb ${dirty[zendrel]} ${dirty[yardstick]}"
echo "idle_cpu_ms ${cpu[zendrel]} ${cpu[yardstick]}"
echo "idle_runtime_ms ${runtime[zendrel]} ${runtime[yardstick]}"
