#!/usr/bin/env bash
# Ping from the installed package, as an ordinary user would use it: the user (nobody) sets the
# shards' domain in ~/.config/zendrel/zendrel.ini, starts /usr/bin/zendrel on an X display and
# chooses File > Ping; the label then reads the round trip ("0ms", "3ms"...), as a screen reader
# finds it on the accessibility bus. Done in a client network namespace where the shard's server
# name leads to a test host, once with the ping group range that allows no one (Debian 12's
# default: the package's cap_net_raw and the echo process) and once with the range open to all
# (Debian 13's linux-sysctl-defaults: a datagram socket). Either way the window's process holds
# no capability. Needs root and the package installed.
set -uo pipefail
program=${1:-/usr/bin/zendrel}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../tests/x11-session.sh"
source "$here/../tests/netns.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: running as nobody in a network namespace needs root"; exit 77; }
need_tools Xvfb openbox xdotool xwininfo ip setpriv setsid getcap dbus-daemon dbus-send
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIP: at-spi2-core is not installed"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: pyatspi is missing (python3-pyatspi)"; exit 77; }

begin_session
chmod 755 "$work"
cp "$here/../tests/ui/atspi-clock.py" "$work/"
net="zendrel-deb-$$"
at_exit+=("test_network_down $net-c $net-h")
test_network_up "$net-c" "$net-h" 203 || { echo "SKIP: cannot build the test network (ip netns, veth)"; exit 77; }
# The shard's server under the domain the user sets.
echo "10.203.0.2 yamato.shards.test" >>"/etc/netns/$net-c/hosts"
contains "the installed program has cap_net_raw" "$(getcap "$program")" "cap_net_raw=ep"
fresh_display

home=$work/home
# Runs a command as nobody in the client namespace, in nobody's session; as_user_exec in its place,
# so that a background job's $! is the command's own process.
as_user_exec() {
  exec ip netns exec "$net-c" setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -u XAUTHORITY -u XDG_CONFIG_HOME HOME="$home" XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$DISPLAY" \
    DBUS_SESSION_BUS_ADDRESS="${bus_address:-disabled:}" "$@"
}
as_user() { (as_user_exec "$@"); }
capabilities() {  # capabilities PID: its Cap lines but the bounding set, on one line
  grep -E '^Cap(Inh|Prm|Eff|Amb):' "/proc/$1/status" | tr -s '\t ' ' ' | tr '\n' ' '
}
none_held="CapInh: 0000000000000000 CapPrm: 0000000000000000 CapEff: 0000000000000000 CapAmb: 0000000000000000 "
ping_label() {  # the Ping result's label as the accessibility bus reads it; empty while there is none
  as_user /usr/bin/python3 "$work/atspi-clock.py" labels 2>/dev/null | cut -f2 | grep -E '^([0-9]+ms|Timeout|Error)$'
}
ping_shown() { [ -n "$(ping_label)" ]; }
# Ends nobody's session bus and accessibility bus of this round, if any: also when the test ends early.
bus_pid=
launcher=
stop_user_session() {
  [ -n "$launcher" ] && kill -TERM -- "-$launcher" 2>/dev/null && wait "$launcher" 2>/dev/null
  [ -n "$bus_pid" ] && kill -TERM "$bus_pid" 2>/dev/null
  bus_pid=
  launcher=
}
at_exit+=(stop_user_session)

while IFS='|' read -r what range children; do
  echo "--- $what"
  rm -rf "$home"
  mkdir -p "$home/.config/zendrel" "$home/runtime"
  printf 'SHARD=0\r\nPINGSUFFIX=.shards.test\r\n' >"$home/.config/zendrel/zendrel.ini"
  chown -R nobody:nogroup "$home"
  chmod 700 "$home/runtime"
  test_network_sysctl "$net-c" ping_group_range "$range"

  bus_address=
  read -r bus_address bus_pid < <(as_user dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd' ')
  [ -n "${bus_pid:-}" ] || { echo "FAIL: no session bus for nobody"; exit 1; }
  # In a process group of its own, with the accessibility bus it starts: both go together.
  (as_user_exec setsid /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >>"$work/a11y.log" 2>&1) &
  launcher=$!
  owned() {
    [ "$(as_user dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus 2>/dev/null | awk '/uint32/ {print $2}')" = "$launcher" ]
  }
  wait_until 20 owned || { echo "FAIL: the accessibility bus did not start"; exit 1; }

  (as_user_exec env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" 2>"$work/stderr" </dev/null) &
  app=$!
  pids+=($app)
  wid=$(wait_for_window Zendrel)
  [ -n "$wid" ] || { echo "FAIL: no Zendrel window appeared"; cat "$work/stderr"; exit 1; }
  sleep 1
  check "$what: the window's process holds no capability" "$(capabilities "$app")" "$none_held"
  check "$what: its echo processes" "$(wc -w <"/proc/$app/task/$app/children")" "$children"

  # Ping is the first item of File, at the window's design place.
  menu_command "$app" 222 351 235 365
  wait_until 15 ping_shown
  result=$(ping_label)
  check "$what: Ping shows the round trip" "$(grep -cE '^[0-9]+ms$' <<<"$result")" "1"
  echo "  (the label reads '$result')"

  kill -TERM "$app"
  wait "$app"
  check "$what: SIGTERM ends the program cleanly" "$?" "0"
  pids=("${x_pids[@]}")
  contains "$what: the domain stays in the settings" "$(tr -d '\r' <"$home/.config/zendrel/zendrel.ini")" \
    "PINGSUFFIX=.shards.test"
  stop_user_session
done <<CASES
the ping group range allows no one|1 0|1
the ping group range allows every group|0 2147483647|0
CASES

echo "$failures failed"
[ "$failures" -eq 0 ]
