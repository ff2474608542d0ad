#!/usr/bin/env bash
# Tick phase while a Ping waits on a host that never answers, beside the same run without a Ping.
#
# bash bench/ping-tick.sh [BUILD_DIR]   (root; TICKS overrides 60 ticks for each run)
# Both runs are the real window offscreen inside a private network namespace whose only other
# host drops every echo; the built-in entry's server name resolves to it there. Prints
# "name value" lines: each of tick_phase's figures, once with the prefix "plain_" and once with
# "ping_", and echoes_sent, the requests the silent host saw during the Ping run.
set -euo pipefail
source "$(dirname "$0")/../tests/netns.sh"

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

client=zendrel-ticks-$$-c host=zendrel-ticks-$$-h
work=$(mktemp -d)
trap 'test_network_stop "$client" "$host"; rm -rf "$work"' EXIT

# The built-in entry's server name resolves to the silent host inside the client's namespace.
test_network_up "$client" "$host" 200 --silent-host || { echo "ping-tick: cannot build the test network" >&2; exit 1; }

test_network_responder "$host" "$responder" "$work/responder.log" --silent

ip netns exec "$client" "$tick_phase" "$ticks" | sed 's/^/plain_/'
ip netns exec "$client" "$tick_phase" "$ticks" --ping | sed 's/^/ping_/'
echo "echoes_sent $(grep -c '^request' "$work/responder.log")"
