#!/usr/bin/env bash
# Start-up with a healthy session bus and its accessibility service: exec to the window mapped and
# exec to the first frame showing the time (wait_mapped --time-frame), medians of RUNS (9) starts,
# each on a fresh Xvfb without a window manager, the bus and the service running throughout.
#
# bash bench/start-with-bus.sh [BUILD_DIR [PROGRAM]]   (PROGRAM: BUILD_DIR/zendrel unless given)
# Prints "start_ms M", "time_frame_ms T" and "outlived_sigterm N" (starts whose program was still
# there 5 s after SIGTERM).
set -euo pipefail
build_dir=${1:-build}
program=$(realpath "${2:-$build_dir/zendrel}")
wait_mapped=$(realpath "$build_dir/bench/wait_mapped")
launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb dbus-daemon "$launcher" "$wait_mapped" "$program"; do
  command -v "$tool" >/dev/null || { echo "start-with-bus: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work
cp "$program" "$work/zendrel"
read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd' ')
export DBUS_SESSION_BUS_ADDRESS
setsid "$launcher" --launch-immediately --a11y=1 >/dev/null 2>&1 &
group=$!
xvfb=""
trap 'kill -- -$group 2>/dev/null; kill $bus_pid $xvfb 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true && break
  sleep 0.1
done
late=0
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for _ in $(seq "${RUNS:-9}"); do
  rm -f "$work/display" "$work/zendrel.ini"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")"
  (cd "$work" && exec "$wait_mapped" --time-frame ./zendrel) >"$work/out" 2>/dev/null &
  waiter=$!
  # The whole line, not a line still being written.
  until grep -qE '^pid [0-9]+$' "$work/out" 2>/dev/null; do kill -0 $waiter 2>/dev/null || break; sleep 0.05; done
  awk '$1 == "mapped_ms" { print $2 }' "$work/out" >>"$work/start"
  awk '$1 == "time_frame_ms" && $2 >= 0 { print $2 }' "$work/out" >>"$work/frame"
  app=$(awk '$1 == "pid" { print $2 }' "$work/out")
  [ -n "$app" ] || app=$(pgrep -P $waiter | head -n 1)
  kill -TERM "$app" 2>/dev/null || true
  # A start whose program outlives SIGTERM by 5 s is counted, and ended.
  for _ in $(seq 50); do kill -0 $waiter 2>/dev/null || break; sleep 0.1; done
  if kill -0 $waiter 2>/dev/null; then
    late=$((late + 1))
    kill -KILL "$app" 2>/dev/null || true
  fi
  wait $waiter 2>/dev/null || true
  kill $xvfb; wait $xvfb 2>/dev/null || true
done
echo "start_ms $(median <"$work/start")"
echo "time_frame_ms $(median <"$work/frame")"
echo "outlived_sigterm $late"
