#!/usr/bin/env bash
# The private test network of the real ICMP tests, the real-X tests and the ping benchmarks: two
# network namespaces, CLIENT and HOST, joined by a veth pair on 10.NET.0.0/30 (client .1 on zc0,
# host .2 on zh0); inside the client, the built-in shard's server name "yamato" leads to the host.
# Nothing else is reachable from either. Needs root and iproute2.
#
# Sourced, it gives the functions below. Run, it does one of them, for programs that are no shell:
#   bash tests/netns.sh up CLIENT HOST NET [--silent-host]
#   bash tests/netns.sh down CLIENT HOST
#   bash tests/netns.sh sysctl NAMESPACE NAME VALUE

# Builds the network; with --silent-host the host's kernel does not answer echoes, so that only a
# responder there does. Returns non-zero when a step fails; test_network_down clears what was made.
test_network_up() {  # test_network_up CLIENT HOST NET [--silent-host]
  case "${4:-}" in
    "" | --silent-host) ;;
    *) echo "test_network_up: unknown option '$4'" >&2; return 2 ;;
  esac
  ip netns add "$1" && ip netns add "$2" &&
    ip -n "$1" link add zc0 type veth peer name zh0 netns "$2" &&
    ip -n "$1" addr add "10.$3.0.1/30" dev zc0 && ip -n "$2" addr add "10.$3.0.2/30" dev zh0 &&
    ip -n "$1" link set lo up && ip -n "$1" link set zc0 up &&
    ip -n "$2" link set lo up && ip -n "$2" link set zh0 up || return 1
  if [ "${4:-}" = --silent-host ]; then
    test_network_sysctl "$2" icmp_echo_ignore_all 1 || return 1
  fi
  # "ip netns exec" shows the files of /etc/netns/CLIENT in place of those of /etc.
  mkdir -p "/etc/netns/$1" &&
    printf '127.0.0.1 localhost\n10.%s.0.2 yamato\n' "$3" >"/etc/netns/$1/hosts"
}

# Starts the echo responder in the HOST namespace with its ARGUMENTs, its lines going to LOG, and
# waits until it says it is ready (up to 5 s): sets responder_pid.
test_network_responder() {  # test_network_responder HOST RESPONDER LOG [ARGUMENT...]
  local host=$1 responder=$2 log=$3
  shift 3
  ip netns exec "$host" "$responder" "$@" >"$log" &
  responder_pid=$!
  for _ in $(seq 50); do grep -q ready "$log" && break; sleep 0.1; done
}

# Stops the responder test_network_responder started, if any, and deletes the network.
test_network_stop() {  # test_network_stop CLIENT HOST
  if [ -n "${responder_pid:-}" ]; then
    kill "$responder_pid" 2>/dev/null || true
    wait "$responder_pid" 2>/dev/null || true
  fi
  test_network_down "$1" "$2"
}

# Deletes both namespaces and the client's hosts file; quiet about what is already gone.
test_network_down() {  # test_network_down CLIENT HOST
  ip netns del "$1" 2>/dev/null || true
  ip netns del "$2" 2>/dev/null || true
  rm -rf "/etc/netns/$1"
}

# Sets net.ipv4.NAME inside one namespace.
test_network_sysctl() {  # test_network_sysctl NAMESPACE NAME VALUE
  ip netns exec "$1" sh -c 'echo "$2" >"/proc/sys/net/ipv4/$1"' sysctl "$2" "$3"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    up) [ $# -ge 4 ] && [ $# -le 5 ] && { shift; test_network_up "$@"; exit; } ;;
    down) [ $# -eq 3 ] && { shift; test_network_down "$@"; exit; } ;;
    sysctl) [ $# -eq 4 ] && { shift; test_network_sysctl "$@"; exit; } ;;
  esac
  echo "usage: netns.sh up CLIENT HOST NET [--silent-host] | down CLIENT HOST | sysctl NAMESPACE NAME VALUE" >&2
  exit 2
fi
