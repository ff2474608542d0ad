#!/usr/bin/env bash
# Tick phase while a Ping waits on a host that never answers, beside the same run without a Ping.
#
# bash bench/ping-tick.sh [BUILD_DIR]   (root; TICKS overrides 60 ticks for each run)
# Both runs are the real window offscreen inside a private network namespace whose only other
# host drops every echo; the built-in entry's server name resolves to it there. Prints
# "name value" lines: each of tick_phase's figures, once with the prefix "plain_" and once with
# "ping_", and echoes_sent, the requests the silent host saw during the Ping run.
set -euo pipefail

build_dir=${1:-build}
ticks=${TICKS:-60}
tick_phase=$build_dir/bench/tick_phase
responder=$build_dir/tests/echo/echo_responder

if [ "$(id -u)" -ne 0 ]; then
  echo "ping-tick: skipped, making network namespaces needs root" >&2
  exit 1
fi
for tool in "$tick_phase" "$responder"; do
  [ -x "$tool" ] || { echo "ping-tick: $tool is missing; build with tests and benchmarks first" >&2; exit 1; }
done

client=zendrel-ticks-$$-c
host=zendrel-ticks-$$-h
work=$(mktemp -d)
responder_pid=
cleanup() {
  if [ -n "$responder_pid" ]; then kill "$responder_pid" 2>/dev/null || true; wait "$responder_pid" 2>/dev/null || true; fi
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$host" 2>/dev/null || true
  rm -rf "/etc/netns/$client" "$work"
}
trap cleanup EXIT

ip netns add "$client"
ip netns add "$host"
ip -n "$client" link add zc0 type veth peer name zh0 netns "$host"
ip -n "$client" addr add 10.200.0.1/30 dev zc0
ip -n "$host" addr add 10.200.0.2/30 dev zh0
for ns in "$client" "$host"; do ip -n "$ns" link set lo up; done
ip -n "$client" link set zc0 up
ip -n "$host" link set zh0 up
ip netns exec "$host" sh -c 'echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all'
mkdir -p "/etc/netns/$client"
echo "10.200.0.2 yamato" >"/etc/netns/$client/hosts"

ip netns exec "$host" "$responder" --silent >"$work/responder.log" &
responder_pid=$!
for _ in $(seq 50); do grep -q ready "$work/responder.log" && break; sleep 0.1; done

ip netns exec "$client" "$tick_phase" "$ticks" | sed 's/^/plain_/'
ip netns exec "$client" "$tick_phase" "$ticks" --ping | sed 's/^/ping_/'
echo "echoes_sent $(grep -c '^request' "$work/responder.log")"
