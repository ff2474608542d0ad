#!/usr/bin/env bash
# Soak: the real program ticking offscreen for a while, its memory sampled each minute, and the
# slope of the samples. A clock that sits on screen all day must not grow.
#
# bash bench/soak.sh [BUILD_DIR] [MINUTES]   (default 10 minutes; as root, for the ICMP socket)
# Prints "name value" lines: samples, private_dirty_slope_kb_per_min, rss_slope_kb_per_min,
# private_dirty_first_kb, private_dirty_last_kb; and each sample on a "sample" line.
set -uo pipefail
build_dir=${1:-build}
minutes=${2:-10}

[ -x "$build_dir/zendrel" ] || { echo "soak: $build_dir/zendrel is missing" >&2; exit 1; }
work=$(mktemp -d)
clock=
cleanup() {
  [ -n "$clock" ] && kill "$clock" 2>/dev/null && wait "$clock" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A copy, so its zendrel.ini goes to the scratch folder.
cp "$build_dir/zendrel" "$work/zendrel"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" "$work/zendrel" 2>"$work/stderr" &
clock=$!
sleep 30  # past start-up, the first ticks and the allocator settling

sample() {  # minute private_dirty_kb rss_kb
  awk -v minute="$1" '/^Private_Dirty:/ { dirty = $2 } /^Rss:/ { rss = $2 }
    END { print "sample", minute, dirty, rss }' "/proc/$clock/smaps_rollup"
}
for minute in $(seq 0 "$minutes"); do
  [ "$minute" -gt 0 ] && sleep 60
  kill -0 "$clock" 2>/dev/null || { echo "soak: the clock ended early" >&2; cat "$work/stderr" >&2; exit 1; }
  sample "$minute" | tee -a "$work/samples"
done

# Least-squares slopes of both series against the minute.
awk '{ n++; x += $2; y += $3; z += $4; xx += $2 * $2; xy += $2 * $3; xz += $2 * $4
       if (n == 1) first = $3; last = $3 }
  END {
    d = n * xx - x * x
    printf "samples %d\n", n
    printf "private_dirty_slope_kb_per_min %.2f\n", d ? (n * xy - x * y) / d : 0
    printf "rss_slope_kb_per_min %.2f\n", d ? (n * xz - x * z) / d : 0
    printf "private_dirty_first_kb %d\nprivate_dirty_last_kb %d\n", first, last
  }' "$work/samples"
