#!/usr/bin/env bash
# Runs every benchmark and prints one table: each figure beside its yardstick, and the ratio.
#
# bash bench/run-all.sh [BUILD_DIR]   (as root, about 10 minutes; ./build.sh bench builds and runs it)
# bash bench/run-all.sh BUILD_DIR soak [MINUTES]   the soak alone: memory of the ticking program
#   sampled each minute for MINUTES (10), and its slope (./build.sh bench soak [MINUTES])
# TICKS (125) goes to the tick phase; RUNS, SETTLE_SECONDS, IDLE_SECONDS and WINDOWS to footprint.sh;
# COUNT and DELAY_MS to ping-bench.sh. A part that cannot run says why in its row.
set -uo pipefail

build_dir=${1:-build}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=$work/rows
: >"$rows"

# row WHAT ZENDREL YARDSTICK YARDSTICK_FIGURE TARGET; TARGET is "value<=N", "ratio<=N" or empty.
row() { printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$rows"; }
# not_run PART LOG: the row of a part that could not run, with the last thing it said
not_run() { row "$1" "not run: $(grep -v '^\s*$' "$2" | tail -n 1)" "" "" ""; }
# figure NAME FILE: the value after NAME in a "name value..." output; FIELD picks a later one
figure() { awk -v name="$1" -v field="${3:-2}" '$1 == name { print $field; exit }' "$2"; }

# The table of every row so far, with the date and the machine.
print_table() {
  cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
  echo "Zendrel benchmarks, $(date '+%Y-%m-%d %H:%M %Z')"
  echo "Machine: $(nproc) CPUs, ${cpu_model:-unknown CPU}, Linux $(uname -r); load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
  echo
  awk -F'\t' '
    function numeric(x) { return x ~ /^-?[0-9]+(\.[0-9]+)?$/ }
    {
      what[NR] = $1; ours[NR] = $2; stick[NR] = $3; theirs[NR] = $4; target[NR] = $5
      ratio[NR] = numeric($2) && numeric($4) && $4 > 0 ? sprintf("%.2f", $2 / $4) : ""
      met[NR] = ""
      if (split($5, t, "<=") == 2) {
        value = t[1] == "ratio" ? ratio[NR] : $2
        met[NR] = numeric(value) ? (value + 0 <= t[2] + 0 ? "yes" : "NO") : "?"
        target[NR] = t[1] == "ratio" ? "<= " t[2] "x" : "<= " t[2]
      }
    }
    END {
      head[1] = "What"; head[2] = "Zendrel"; head[3] = "Yardstick"; head[4] = "Its figure"
      head[5] = "Ratio"; head[6] = "Target"; head[7] = "Met"
      for (c = 1; c <= 7; c++) width[c] = length(head[c])
      for (r = 1; r <= NR; r++) {
        cell[r, 1] = what[r]; cell[r, 2] = ours[r]; cell[r, 3] = stick[r]; cell[r, 4] = theirs[r]
        cell[r, 5] = ratio[r]; cell[r, 6] = target[r]; cell[r, 7] = met[r]
        for (c = 1; c <= 7; c++) if (length(cell[r, c]) > width[c]) width[c] = length(cell[r, c])
      }
      line = ""
      for (c = 1; c <= 7; c++) line = line sprintf("%-" width[c] "s  ", head[c])
      print line
      for (r = 1; r <= NR; r++) {
        line = ""
        for (c = 1; c <= 7; c++) line = line sprintf(numeric(cell[r, c]) ? "%" width[c] "s  " : "%-" width[c] "s  ", cell[r, c])
        print line
      }
    }' "$rows" | sed 's/ *$//'
  [ -n "${peers:-}" ] && print_peers "$peers"
  return 0
}

# The footprint's figures of every program, each with its ratio to xclock's; which toolkit
# libraries another process mapped while a program's memory was sampled, if any did.
print_peers() {
  echo
  echo "Beside the peers: memory of each alone on its own X server; CPU and wake-ups side by side on one (Xvfb + openbox)"
  awk '
    function numeric(x) { return x ~ /^-?[0-9]+(\.[0-9]+)?$/ }
    BEGIN {
      label["start_ms"] = "Exec to window mapped (ms)"; label["time_frame_ms"] = "Exec to the time shown (ms)"
      label["uss_kb"] = "USS alone (kB)"; label["pss_kb"] = "PSS alone (kB)"
      label["private_dirty_kb"] = "Private dirty (kB)"; label["threads"] = "Threads"
      label["wakeups_per_s"] = "Wake-ups per second"; label["cpu_ms_per_min"] = "CPU per minute idle (ms)"
      printf "%-28s %12s %6s %12s %6s %12s %6s %12s\n", "", "zendrel", "x", "Qt window", "x", "GTK 3 label", "x", "xclock"
    }
    $1 in label {
      line = sprintf("%-28s", label[$1])
      for (i = 2; i <= 5; i++) {
        line = line sprintf(" %12s", $i)
        if (i < 5) line = line sprintf(" %6s", numeric($i) && numeric($5) && $5 > 0 ? sprintf("%.2f", $i / $5) : "")
      }
      print line
    }
    $1 == "shared" { $1 = ""; shared = shared "\nNot alone while sampled:" $0 }
    END { if (shared) print substr(shared, 2) }' "$1"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

if [ "${2:-}" = soak ]; then
  minutes=${3:-10}
  if bash "$here/soak.sh" "$build_dir" "$minutes" >"$work/soak" 2>"$work/soak.err"; then
    label="over $minutes min, $(figure samples "$work/soak") samples"
    row "Private_Dirty slope (kB/min)" "$(figure private_dirty_slope_kb_per_min "$work/soak")" "$label" "" "value<=1"
    row "Rss slope (kB/min)" "$(figure rss_slope_kb_per_min "$work/soak")" "$label" "" "value<=1"
    row "Private_Dirty first / last sample (kB)" \
        "$(figure private_dirty_first_kb "$work/soak") / $(figure private_dirty_last_kb "$work/soak")" "" "" ""
  else
    not_run "Soak" "$work/soak.err"
  fi
  print_table
  exit 0
fi

# The clock computation (Google Benchmark): CPU time per call, median of 5 repetitions.
bench=$build_dir/bench/zendrel_bench
if [ -x "$bench" ] && "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
     --benchmark_format=csv >"$work/gbench.csv" 2>"$work/gbench.err"; then
  # "name cpu_time allocs/call" per median line
  awk -F, '/_median"/ { gsub(/"|_median/, "", $1); printf "%s %.1f %s\n", $1, $4, $11 }' "$work/gbench.csv" >"$work/gbench"
  libc_local=$(figure BM_Libc_LocalTime "$work/gbench")
  row "ComputeClock, Atlantic in summer (ns)" "$(figure BM_ComputeClock/Atlantic_summer "$work/gbench")" \
      "C library localtime_r + strftime" "$libc_local" ""
  row "ComputeClock, every entry in turn (ns)" "$(figure BM_ComputeClock_AllEntries "$work/gbench")" \
      "C library localtime_r + strftime" "$libc_local" ""
  row "One tick's clock work, read + compute (ns)" "$(figure BM_Tick "$work/gbench")" \
      "C library time + localtime_r + strftime" "$(figure BM_Libc_Tick "$work/gbench")" ""
  row "Heap allocations per tick" "$(figure BM_Tick "$work/gbench" 3)" "" "" ""
else
  [ -x "$bench" ] || echo "$bench is missing; build with benchmarks on" >"$work/gbench.err"
  not_run "Clock computation" "$work/gbench.err"
fi

# The tick phase of the real window, offscreen; a window that stops ticking fails by the timeout.
ticks=${TICKS:-125}
if [ -x "$build_dir/bench/tick_phase" ] &&
   timeout $((ticks + 30)) "$build_dir/bench/tick_phase" "$ticks" >"$work/tick" 2>"$work/tick.err"; then
  tick_label="over $(figure ticks "$work/tick") ticks"
  row "Date-time change after the second, median (ms)" "$(figure median_ms "$work/tick")" "$tick_label" "" ""
  row "Date-time change after the second, p99 (ms)" "$(figure p99_ms "$work/tick")" "$tick_label" "" "value<=20"
  row "Date-time change after the second, max (ms)" "$(figure max_ms "$work/tick")" "$tick_label" "" ""
  row "Seconds skipped" "$(figure skipped "$work/tick")" "$tick_label" "" "value<=0"
  row "Seconds repeated" "$(figure repeated "$work/tick")" "$tick_label" "" "value<=0"
  row "Timer wake-ups per tick" "$(figure wakeups_per_tick "$work/tick")" "$tick_label" "" "value<=1"
else
  [ -x "$build_dir/bench/tick_phase" ] || echo "tick_phase is missing; build with Qt on" >"$work/tick.err"
  not_run "Tick phase" "$work/tick.err"
fi

# What one tick costs the real window offscreen, its repaint included, in instructions:
# callgrind counts them the same on a busy machine. Two runs; the extra ticks' share.
cost=$build_dir/bench/tick_cost
instructions() {
  valgrind --tool=callgrind --toggle-collect='*RunTicks*' --callgrind-out-file=/dev/null "$cost" "$1" 2>&1 |
    awk '/Collected :/ { print $NF }'
}
if command -v valgrind >/dev/null && [ -x "$cost" ]; then
  few=$(instructions 50)
  many=$(instructions 150)
  if [ -n "$few" ] && [ -n "$many" ]; then
    row "Instructions per tick, repaint included" "$(( (many - few) / 100 ))" "" "" ""
  else
    echo "callgrind gave no count" >"$work/cost.err"
    not_run "Tick cost" "$work/cost.err"
  fi
else
  echo "needs valgrind and $cost" >"$work/cost.err"
  not_run "Tick cost" "$work/cost.err"
fi

# What one tick costs the real program on an X server, every thread included.
if bash "$here/tick_cost_x11.sh" "$build_dir" >"$work/x11cost" 2>"$work/x11cost.err"; then
  row "Instructions per tick on X11, all threads, $(figure ticks "$work/x11cost") ticks" \
      "$(figure instructions_per_tick "$work/x11cost")" "" "" "value<=40000"
else
  not_run "Tick cost on X11" "$work/x11cost.err"
fi

# The whole program beside its peers; each figure against xclock's. The peers' own figures
# follow the main table.
if bash "$here/footprint.sh" "$build_dir" >"$work/footprint" 2>"$work/footprint.err"; then
  peers=$work/footprint
  xclock="xclock -digital -update 1"
  # zendrel is the 2nd field, xclock the 5th
  beside() { row "$1" "$(figure "$2" "$peers")" "$xclock" "$(figure "$2" "$peers" 5)" "$3"; }
  beside "Exec to window mapped, median of ${RUNS:-9} (ms)" start_ms ""
  beside "Exec to the first frame showing the time, median (ms)" time_frame_ms ""
  # The window opens on the true time: that frame comes with the window itself.
  row "Exec to the time shown beside exec to window mapped, medians (ms)" "$(figure time_frame_ms "$peers")" \
      "exec to window mapped" "$(figure start_ms "$peers")" "ratio<=1.1"
  beside "USS alone, Private_Clean + Private_Dirty (kB)" uss_kb ""
  beside "PSS alone (kB)" pss_kb ""
  beside "Private_Dirty (kB)" private_dirty_kb ""
  beside "Threads" threads ""
  beside "Wake-ups per second, all threads, side by side" wakeups_per_s "value<=1.1"
  beside "CPU per minute idle, all threads, side by side (ms)" cpu_ms_per_min "ratio<=1.2"
else
  not_run "Footprint" "$work/footprint.err"
fi

# The start with a healthy session bus and its accessibility service, which the start-up check asks.
if bash "$here/start-with-bus.sh" "$build_dir" >"$work/bus-start" 2>"$work/bus-start.err"; then
  row "Exec to the time shown, healthy bus and accessibility service, median of ${RUNS:-9} (ms)" \
      "$(figure time_frame_ms "$work/bus-start")" "exec to window mapped" "$(figure start_ms "$work/bus-start")" "ratio<=1.1"
else
  not_run "Start with a session bus" "$work/bus-start.err"
fi

# Ping round trip to a test host that answers after a fixed delay.
if bash "$here/ping-bench.sh" "$build_dir" >"$work/ping" 2>"$work/ping.err" && [ -s "$work/ping" ]; then
  # median of the line that starts with LABEL in ping-bench's table
  ping_median() { awk -v label="$1" 'index($0, label) == 1 { split(substr($0, 26), f, " "); print f[1] }' "$work/ping"; }
  ours=$(ping_median "zendrel (TDICMP)")
  row "Ping round trip, median of ${COUNT:-20} (ms)" "$ours" "test host's delay" "$(ping_median "host's delay")" ""
  row "Ping round trip, median of ${COUNT:-20} (ms)" "$ours" "iputils ping" "$(ping_median "iputils ping")" ""
else
  not_run "Ping round trip" "$work/ping.err"
fi

# --- The clock while a Ping waits, and settings writes (a block of its own) ---
# Tick phase with a Ping to a host that never answers nearly always in flight, beside the same
# window without one, both in one run of ping-tick.sh; then settings writes in a minute of use.
if bash "$here/ping-tick.sh" "$build_dir" >"$work/ping-tick" 2>"$work/ping-tick.err" && [ -s "$work/ping-tick" ]; then
  beside() { row "$1 while a Ping waits" "$(figure "ping_$2" "$work/ping-tick")" "no Ping" "$(figure "plain_$2" "$work/ping-tick")" "$3"; }
  beside "Tick lateness median (ms)" median_ms ""
  beside "Tick lateness p99 (ms)" p99_ms "value<=20"
  beside "Tick lateness max (ms)" max_ms ""
  beside "Skipped seconds" skipped "value<=0"
  row "Echoes sent to the silent host during the Ping run" "$(figure echoes_sent "$work/ping-tick")" "" "" ""
else
  not_run "Tick phase while a Ping waits" "$work/ping-tick.err"
fi
if [ -x "$build_dir/bench/settings_writes" ] &&
   xvfb-run -a -s "-screen 0 1280x720x24" "$build_dir/bench/settings_writes" >"$work/writes" 2>"$work/writes.err"; then
  row "Settings writes in $(figure seconds "$work/writes") s, one drag and 3 choices" \
      "$(figure writes "$work/writes")" "changes" "$(figure changes "$work/writes")" "ratio<=1"
else
  echo "needs $build_dir/bench/settings_writes" >>"$work/writes.err"
  not_run "Settings writes" "$work/writes.err"
fi

print_table
