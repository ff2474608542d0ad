#!/usr/bin/env bash
# The real program on a real X server: choices are on disk soon after they are made, whatever
# ends the program then (SIGKILL, the X server going away); a Ping to a host that never answers
# leaves the clock ticking and a SIGTERM ending the program at once; and the display follows the
# system clock stepped back and forward.
set -uo pipefail
program=${1:?usage: x11-persist-test.sh PATH/TO/zendrel PATH/TO/echo_responder}
responder=${2:?usage: x11-persist-test.sh PATH/TO/zendrel PATH/TO/echo_responder}

source "$(dirname "$0")/../x11-session.sh"
source "$(dirname "$0")/../netns.sh"
need_tools Xvfb openbox xdotool xwininfo xwd xprop
begin_session
stop_signal=KILL
cp "$program" "$work/zendrel"

both_saved() { settings_hold "STAYONTOP=1 " && settings_hold "FORMX=260 FORMY=374"; }

# Whether the window's picture changed at least once in every second for SECONDS seconds:
# only the date-time label changes that often. Says how many changes it saw and the longest gap.
ticks_every_second() {  # ticks_every_second SECONDS
  local until=$(($(now_ms) + $1 * 1000)) last="" last_change now picture changes=0 gap=0
  last_change=$(now_ms)
  while now=$(now_ms); [ "$now" -lt "$until" ]; do
    picture=$(xwd -silent -id "$wid" 2>/dev/null | md5sum)
    if [ "$picture" != "$last" ]; then
      [ -n "$last" ] && changes=$((changes + 1))
      gap=$((now - last_change > gap ? now - last_change : gap))
      last=$picture
      last_change=$now
    fi
    sleep 0.05
  done
  now=$(now_ms)
  gap=$((now - last_change > gap ? now - last_change : gap))
  echo "$changes changes, longest still $gap ms" >&2
  # A missed tick leaves the picture still for two seconds; below that is the sampling's own lag
  # (an xwd and a checksum per look), which a loaded machine stretches.
  [ "$changes" -ge $(($1 - 1)) ] && [ "$gap" -le 1600 ] && echo yes || echo no
}

# A drag and a menu choice are on disk two seconds later, though the program is then killed.
fresh_display
start_clock
stay_on_top
wait_until 10 menu_closed
drag_from_design_place
wait_until 2 both_saved
kill -9 "$app"
wait "$app" 2>/dev/null
contains "a menu choice is on disk before SIGKILL" "$(saved_settings)" "STAYONTOP=1 "
contains "a drag is on disk before SIGKILL" "$(saved_settings)" "FORMX=260 FORMY=374"

# The X server killed under the program: the dragged place is in the file, which is whole, and
# no temporary file is left.
rm -f "$work/zendrel.ini"
fresh_display
start_clock
drag_from_design_place
wait_until 2 settings_hold "FORMX=260 FORMY=374"
kill -9 "${x_pids[0]}"
wait "$app" 2>/dev/null
status=$?
check "the program ends without a crash when the X server goes" "$([ "$status" -lt 128 ] && echo ended)" "ended"
contains "the dragged place survives the X server" "$(saved_settings)" "FORMX=260 FORMY=374"
check "the file is whole" "$(tr -d '\r' <"$work/zendrel.ini" 2>/dev/null | wc -l)" "6"
check "no temporary file left" "$(cd "$work" && ls | grep -c '^zendrel\.ini\..*\.tmp$')" "0"

# The clock stepped back and forward under the program: it keeps showing each second.
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
if [ -z "$faketime_lib" ]; then
  skip_part "clock steps need libfaketime (Debian package faketime)"
else
  rm -f "$work/zendrel.ini"
  echo "+9h" >"$work/faketime"
  fresh_display
  # A sanitized build's runtime would refuse to come after the preloaded library.
  start_clock env LD_PRELOAD="$faketime_lib" FAKETIME_TIMESTAMP_FILE="$work/faketime" FAKETIME_NO_CACHE=1 \
    FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
  for step in "+0" "-2d" "+1h" "+9h"; do
    echo "$step" >"$work/faketime"
    check "the display follows the clock set to $step" "$(ticks_every_second 4)" "yes"
  done
  end_by TERM
  check "ended by SIGTERM after the clock steps" "$code" "0"
fi

# A Ping to a host in a private network that never answers (the echo's wait is 4 s).
if [ "$(id -u)" -ne 0 ]; then
  skip_part "the silent host needs root to make network namespaces"
  end_test
fi
client=zendrel-persist-$$-c
host=zendrel-persist-$$-h
at_exit+=("test_network_down $client $host")
# The built-in entry's server name resolves to the silent host inside the client's namespace.
test_network_up "$client" "$host" 200 --silent-host || { echo "FAIL: could not build the test network"; exit 1; }
test_network_responder "$host" "$responder" "$work/responder.log" --silent
pids+=("$responder_pid")
echo_sent() { grep -c '^request' "$work/responder.log"; }
sent_at_least() { [ "$(echo_sent)" -ge "$1" ]; }

rm -f "$work/zendrel.ini"
fresh_display
start_clock ip netns exec "$client"
ping_from_menu
wait_until 5 sent_at_least 1
check "the echo is on its way" "$(echo_sent)" "1"
check "the date-time label changes each second while the Ping waits" "$(ticks_every_second 4)" "yes"

# The first Ping's wait ended while the ticks were watched.
ping_from_menu
wait_until 5 sent_at_least 2
check "a second Ping is on its way" "$(echo_sent)" "2"
end_by TERM
check "SIGTERM during a Ping ends the program cleanly" "$code" "0"
check "within half a second (took $took ms)" "$([ "$took" -le 500 ] && echo yes)" "yes"
contains "the settings are written" "$(saved_settings)" "FORMX=210 FORMY=344"

end_test
