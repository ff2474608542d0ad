#!/usr/bin/env bash
# Ping benchmark: our round trip to a delayed test host against the host's own delay and against iputils ping.
#
# bash bench/ping-bench.sh [BUILD_DIR]   (root; COUNT and DELAY_MS override 20 echoes and a 20 ms delay)
# The test host lives in a private network namespace; no traffic leaves the two namespaces made here.
set -euo pipefail
source "$(dirname "$0")/../tests/netns.sh"

build_dir=${1:-build}
count=${COUNT:-20}
delay_ms=${DELAY_MS:-20}
responder=$build_dir/tests/echo/echo_responder
pinger=$build_dir/tests/echo/echo_pinger
host_address=10.200.0.2

if [ "$(id -u)" -ne 0 ]; then
  echo "ping-bench: skipped, making network namespaces needs root" >&2
  exit 0
fi
for tool in "$responder" "$pinger"; do
  [ -x "$tool" ] || { echo "ping-bench: $tool is missing; build with tests enabled first" >&2; exit 1; }
done
command -v ping >/dev/null || { echo "ping-bench: iputils ping is missing (Debian package iputils-ping)" >&2; exit 1; }

client=zendrel-bench-$$-c host=zendrel-bench-$$-h
work=$(mktemp -d)
trap 'test_network_stop "$client" "$host"; rm -rf "$work"' EXIT

test_network_up "$client" "$host" 200 --silent-host || { echo "ping-bench: cannot build the test network" >&2; exit 1; }

test_network_responder "$host" "$responder" "$work/responder.log" --delay "$delay_ms"

ip netns exec "$client" "$pinger" "$host_address" "$count" 200 >"$work/ours.log"
ip netns exec "$client" ping -n -c "$count" -i 0.2 -W 1 "$host_address" >"$work/ping.log"

# median, min and max of the numbers on standard input
stats() { sort -g | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%8.2f %8.2f %8.2f %6d\n", m, v[1], v[NR], NR }'; }

sed -n 's/.*after_us=\([0-9]*\).*/\1/p' "$work/responder.log" | head -n "$count" | awk '{ print $1 / 1000 }' >"$work/delay"
sed -n 's/.*status=0 rtt_ms=\([0-9]*\).*/\1/p' "$work/ours.log" >"$work/ours"
sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p' "$work/ping.log" >"$work/ping"

echo "Round trip to a test host that answers after $delay_ms ms, $count echoes each (ms):"
printf "%-24s %8s %8s %8s %6s\n" "" median min max n
printf "%-24s %s\n" "host's delay" "$(stats <"$work/delay")"
printf "%-24s %s\n" "zendrel (TDICMP)" "$(stats <"$work/ours")"
printf "%-24s %s\n" "iputils ping" "$(stats <"$work/ping")"
