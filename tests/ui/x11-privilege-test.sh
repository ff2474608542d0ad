#!/usr/bin/env bash
# The real program as an unprivileged user on a real X server. Without any right to send ICMP the
# clock runs and a Ping leaves it running. A copy given CAP_NET_RAW holds no capability and no raw
# socket a second after start, yet pings a test host through its echo process, which alone holds the
# raw socket, without any capability; a stalled echo process costs one Ping, a killed one is reaped;
# a style plugin named by the user's environment runs with no capability and finds no raw socket. A SIGTERM whose exit save fails ends the program at once
# with the reason on standard error, and a second stop signal ends it whatever it is doing.
set -uo pipefail
program=${1:?usage: x11-privilege-test.sh PATH/TO/zendrel PATH/TO/capsprobe-style-plugin}
plugin=${2:?usage: x11-privilege-test.sh PATH/TO/zendrel PATH/TO/capsprobe-style-plugin}

source "$(dirname "$0")/../x11-session.sh"
source "$(dirname "$0")/../netns.sh"
need_tools Xvfb openbox xdotool xwininfo ip setpriv setcap getcap xprop xwd
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: running as nobody, giving a file capability and making a network namespace need root"
  exit 77
fi

# The capability copy needs a folder on a file system that keeps extended attributes and honours
# them (not mounted nosuid), that nobody can reach.
work=""
for base in "${TMPDIR:-/tmp}" /var/tmp "$(dirname "$program")"; do
  if [ -d "$base" ] && ! findmnt -no OPTIONS -T "$base" | tr , '\n' | grep -qx nosuid; then
    work=$(mktemp -d "$base/zendrel-privilege.XXXXXX") && break
  fi
done
[ -n "$work" ] || { echo "SKIP: no folder here honours file capabilities"; exit 77; }
begin_session "$work"
chmod 755 "$work"

net="zendrel-x11-$$"
at_exit+=("test_network_down $net-c $net-h")

# A client namespace where nobody's group is outside the ping group range, joined to a host
# namespace whose kernel answers echoes; in the client, the shard's server name leads there.
test_network_up "$net-c" "$net-h" 201 && test_network_sysctl "$net-c" ping_group_range "1 0" ||
  { echo "SKIP: cannot build the test network (ip netns, veth)"; exit 77; }

# Starts a copy as nobody in the client namespace; sets app and wid.
start_as_nobody() {  # start_as_nobody FOLDER [VAR=VALUE...]
  local folder=$1
  shift
  ip netns exec "$net-c" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$folder" XDG_RUNTIME_DIR="$folder" "$@" "$folder/zendrel" 2>"$folder/stderr" &
  app=$!
  pids+=($app)
  wid=$(wait_for_window Zendrel "$app")
  [ -n "$wid" ] || { echo "FAIL: no Zendrel window appeared"; cat "$folder/stderr"; exit 1; }
  wait_until 10 drawn "$wid"
}

# The ping label's shard is ALL Japan, whose server is "yamato"; Ping is the first File item.
at_least() { [ "$(icmp_counter "$1")" -ge "$2" ]; }  # at_least NAME COUNT
icmp_counter() {  # icmp_counter NAME: the client namespace's count of ICMP messages of that kind
  ip netns exec "$net-c" awk -v name="$1" '
    $1 == "Icmp:" && !names {for (i = 2; i <= NF; i++) column[$i] = i; names = 1; next}
    $1 == "Icmp:" {print $column[name]}' /proc/net/snmp
}
capabilities() {  # capabilities FILE: its Cap lines but the bounding set, on one line
  grep -E '^Cap(Inh|Prm|Eff|Amb):' "$1" | tr -s '\t ' ' ' | tr '\n' ' '
}
raw_sockets() {  # raw_sockets PID: how many raw sockets of the client namespace the process holds
  local inodes
  inodes=$(ls -l "/proc/$1/fd" | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' '|')
  ip netns exec "$net-c" awk -v inodes="|$inodes" 'NR > 1 && index(inodes, "|" $10 "|") {n++} END {print n + 0}' \
    /proc/net/raw
}
none_held="CapInh: 0000000000000000 CapPrm: 0000000000000000 CapEff: 0000000000000000 CapAmb: 0000000000000000 "
ended() {  # ended HOW EXIT_CODE FOLDER
  check "ended by $1 cleanly" "$2" "0"
  [ "$2" = 0 ] || tail -n 20 "$3/stderr"
}

fresh_display

# No right to send ICMP at all: the clock runs, and a Ping fails without ending it.
plain="$work/plain"
copy_to "$plain" nobody
start_as_nobody "$plain"
check "without ICMP rights the clock window shows" "$(xwininfo -id "$wid" | awk '/Width:/ {print $NF}')" "136"
sent=$(icmp_counter OutEchos)
ping_from_menu
# An echo, a box or the program's end would have come by then.
sleep 1
check "a Ping leaves the program running" "$(kill -0 "$app" 2>/dev/null && echo running)" "running"
check "and shows no box" "$(visible_windows "$app")" "1"
check "no echo went out" "$(icmp_counter OutEchos)" "$sent"
end_by TERM "" 5
ended "SIGTERM" "$code" "$plain"
check "settings written" "$([ -f "$plain/zendrel.ini" ] && echo written)" "written"

# A copy given CAP_NET_RAW, and a style plugin named by the user's environment.
capable="$work/capable"
copy_to "$capable" nobody
mkdir -p "$work/plugins/styles"
cp "$plugin" "$work/plugins/styles/"
chmod -R a+rX "$work/plugins"
chown root "$capable/zendrel"
setcap cap_net_raw+ep "$capable/zendrel"
contains "the copy has CAP_NET_RAW" "$(getcap "$capable/zendrel")" "cap_net_raw=ep"
start_as_nobody "$capable" QT_PLUGIN_PATH="$work/plugins" QT_STYLE_OVERRIDE=capsprobe \
  ZENDREL_STYLE_PROBE="$capable/probe"
# What it holds a second after the start.
sleep 1
check "no capability a second after start" "$(capabilities "/proc/$app/status")" "$none_held"
check "the style plugin ran with no capability" "$(capabilities "$capable/probe" 2>/dev/null)" "$none_held"
check "and found no raw socket in its process" "$(grep '^RawSockets:' "$capable/probe" 2>/dev/null)" "RawSockets: 0"
check "the program holds no raw socket" "$(raw_sockets "$app")" "0"
children=$(cat "/proc/$app/task/$app/children")
check "its one child is the echo process" "$(wc -w <<<"$children")" "1"
echo_process=${children// /}
check "which holds the one raw ICMP socket" "$(raw_sockets "$echo_process")" "1"
check "and no capability" "$(capabilities "/proc/$echo_process/status")" "$none_held"
sent=$(icmp_counter OutEchos)
answered=$(icmp_counter InEchoReps)
ping_from_menu
wait_until 5 at_least InEchoReps $((answered + 1))
check "a Ping sends one echo" "$(icmp_counter OutEchos)" "$((sent + 1))"
check "and the host's reply comes in" "$(icmp_counter InEchoReps)" "$((answered + 1))"
# Its exit status is left aside: a privileged start leaves the process undumpable, so a sanitized
# build cannot read its options (the leak suppressions) from its own /proc/self/environ.
end_by TERM "" 5
check "ended by SIGTERM" "$([ "$code" != running ] && echo ended)" "ended"
check "settings written" "$([ -f "$capable/zendrel.ini" ] && echo written)" "written"
# Ended means gone, or a zombie until whoever inherits it reaps it.
echo_state() { awk '{print $3}' "/proc/$echo_process/stat" 2>/dev/null | sed 's/^Z$//'; }
echo_ended() { [ -z "$(echo_state)" ]; }
wait_until 2 echo_ended
check "the echo process ended with it" "$([ -z "$(echo_state)" ] && echo ended || echo running)" "ended"

# The echo process stopped (SIGSTOP, by its PID: the program's one child) costs the Ping it stalls,
# and only that one: once it goes on, the next Ping goes through it again; once it is killed, the
# program reaps it and goes on running.
start_as_nobody "$capable"
echo_process=$(cat "/proc/$app/task/$app/children")
echo_process=${echo_process// /}
check "the echo process is the one child" "$(raw_sockets "$echo_process")" "1"
sent=$(icmp_counter OutEchos)
answered=$(icmp_counter InEchoReps)
kill -STOP "$echo_process"
ping_from_menu
# Nothing may go out while the Ping waits its 4 s and more.
sleep 7.5
check "a Ping to a stopped echo process sends nothing" "$(icmp_counter OutEchos)" "$sent"
kill -CONT "$echo_process"
# The stalled order goes out late, its answer set aside, then this Ping's.
wait_until 5 at_least InEchoReps $((answered + 1))
ping_from_menu
wait_until 5 at_least InEchoReps $((answered + 2))
check "after SIGCONT the next Ping goes through the echo process" "$(icmp_counter OutEchos)" "$((sent + 2))"
check "and its reply comes in" "$(icmp_counter InEchoReps)" "$((answered + 2))"
kill -KILL "$echo_process"
wait_until 5 echo_ended
ping_from_menu
# An echo would have gone out by then, and the program have reaped its child.
sleep 1
check "a Ping after the echo process is killed sends nothing" "$(icmp_counter OutEchos)" "$((sent + 2))"
check "the killed echo process is reaped, not left a zombie" "$([ -e "/proc/$echo_process" ] && echo left || echo reaped)" "reaped"
check "and the program goes on" "$(kill -0 "$app" 2>/dev/null && echo running)" "running"
end_by TERM "" 5
check "ended by SIGTERM after its echo process was killed" "$([ "$code" != running ] && echo ended)" "ended"

# SIGTERM with a settings file nobody may replace: the reason goes to standard error, the old file
# stays, and the program ends at once instead of waiting on a box.
locked="$work/locked"
copy_to "$locked" root
printf 'SHARD=3\r\n' >"$locked/zendrel.ini"
chmod 644 "$locked/zendrel.ini"
start_as_nobody "$locked"
# Something to save at exit: a move, ended before its background save is due.
xdotool windowmove "$wid" 300 200
wait_until 5 at_place "$wid" 300,200
end_by TERM "" 5
status=$code
check "a failed save after SIGTERM ends within a second" "$([ "$took" != timeout ] && [ "$took" -lt 1000 ] && echo yes)" "yes"
contains "the failed save is told on standard error" "$(cat "$locked/stderr")" "zendrel: "
contains "naming the file" "$(cat "$locked/stderr")" "$locked/zendrel.ini"
check "the settings file is as it was" "$(cat "$locked/zendrel.ini")" "$(printf 'SHARD=3\r\n')"
echo "(ended with status $status after $took ms, saying: $(grep '^zendrel: ' "$locked/stderr"))"

# A second stop signal ends the program at once: both reach it together, before its event loop
# can act on the first.
second="$work/second"
copy_to "$second" nobody
start_as_nobody "$second"
kill -STOP "$app"
kill -TERM "$app"
kill -INT "$app"
started_ending
kill -CONT "$app"
wait_end "" 5
check "the second signal ends it by that signal" "$(case $code in 129 | 130 | 143) echo killed ;; esac)" "killed"
check "within a second" "$([ "$took" != timeout ] && [ "$took" -lt 1000 ] && echo yes)" "yes"

end_test
