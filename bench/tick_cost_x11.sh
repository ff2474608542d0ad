#!/usr/bin/env bash
# What one tick costs the real program on a real X server, every thread and the event loop
# included: callgrind counts the instructions of SECONDS (20) steady seconds of ticks.
#
# bash bench/tick_cost_x11.sh [BUILD_DIR]   (as root; needs valgrind, Xvfb and openbox)
# Prints "ticks N", "instructions N" and "instructions_per_tick N". CALLGRIND_OUT=FILE keeps the
# profile for callgrind_annotate.
set -euo pipefail

build_dir=${1:-build}
seconds=${SECONDS_COUNTED:-20}
for tool in valgrind callgrind_control Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "tick_cost_x11: $tool is missing" >&2; exit 1; }
done
[ -x "$build_dir/zendrel" ] || { echo "tick_cost_x11: $build_dir/zendrel is missing; build first" >&2; exit 1; }

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work
cp "$build_dir/zendrel" "$work/"
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "tick_cost_x11: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)

# Counting starts once the window shows and its glyph cache holds the digits it draws.
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$work/callgrind.out" \
  "$work/zendrel" >"$work/valgrind.log" 2>&1 &
app=$!
pids=("$app" "${pids[@]}")
for _ in $(seq 600); do
  xdotool search --onlyvisible --name '^Zendrel$' >/dev/null 2>&1 && break
  sleep 0.1
done
sleep "${WARMUP_SECONDS:-30}"
callgrind_control -i on "$app" >/dev/null
sleep "$seconds"
callgrind_control -i off "$app" >/dev/null
kill -TERM "$app"
wait "$app" 2>/dev/null || true

[ -n "${CALLGRIND_OUT:-}" ] && cp "$work/callgrind.out" "$CALLGRIND_OUT"

# The calls of the tick's handler among the counted ones, and every instruction counted.
awk '
  /^c?fn=\(/ {
    id = $1; sub(/^c?fn=/, "", id)
    if (NF > 1) { name = $0; sub(/^c?fn=\([0-9]+\) /, "", name); names[id] = name }
    callee = ($1 ~ /^cfn=/ && names[id] ~ /TForm1::Timer1Timer/)
    next
  }
  /^calls=/ { if (callee) { split($1, c, "="); ticks += c[2] }; callee = 0; next }
  /^totals:/ { total = $2 }
  END {
    if (!ticks || !total) exit 1
    printf "ticks %d\ninstructions %d\ninstructions_per_tick %d\n", ticks, total, total / ticks
  }' "$work/callgrind.out" || { echo "tick_cost_x11: no ticks counted" >&2; tail -n 5 "$work/valgrind.log" >&2; exit 1; }
