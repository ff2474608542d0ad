#!/usr/bin/env bash
# The real program on a real X server, saving into a folder shared with another user whose process
# keeps the settings' lock (zendrel.ini.lock) the whole time: the date-time goes on changing each
# second while Shard choices are made, the failure is said once, and SIGTERM still ends the program
# within a second, saying what it could not save. Once the lock is free, a choice is saved by the
# program's own retry, with no further change.
set -uo pipefail
program=${1:?usage: x11-savelock-test.sh PATH/TO/zendrel}

source "$(dirname "$0")/../x11-session.sh"
need_tools Xvfb openbox xdotool xprop xwd setpriv flock
[ "$(id -u)" -eq 0 ] || { echo "SKIP: the other user's process needs root to start"; exit 77; }
begin_session
id nobody >/dev/null 2>&1 || { echo "SKIP: no user nobody"; exit 77; }
other_group=$(id -gn nobody)

# A shared folder, sticky like /tmp: the other user's lock file there is not ours to remove.
shared=$(mktemp -d /tmp/zendrel-shared.XXXXXX)
chmod 1777 "$shared"
at_exit+=("rm -rf '$shared'")
cp "$program" "$shared/zendrel"
ln -s "$shared/zendrel" "$work/zendrel"

# Closes each message box of the program (a dialog window, not a menu) as soon as it shows, noting its window in work/boxes:
# shown and gone at once, it hides the date-time for a moment only, which the picture shows as
# two changes of its own.
close_boxes() {
  local box
  : >"$work/boxes"
  while :; do
    for box in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
      [ "$box" = "$wid" ] && continue
      # Only the message boxes: an open menu is a window of the program too.
      xprop -id "$box" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG || continue
      grep -qx "$box" "$work/boxes" || echo "$box" >>"$work/boxes"
      xdotool windowactivate --sync "$box" key Return 2>/dev/null
    done
    sleep 0.05
  done
}
boxes_shown() { wc -l <"$work/boxes"; }
# The failure said, and its box closed again.
failure_said() { [ "$(boxes_shown)" -ge 1 ] && menu_closed; }
start_helpers() {
  close_boxes &
  closer=$!
  pids+=("$closer")
}
stop_helpers() {
  kill "$closer" 2>/dev/null
  wait "$closer" 2>/dev/null
}

# The other user's process: holds the lock until it is killed, by the PID it was started with.
holder_pid=""
hold_lock() {
  setpriv --reuid=nobody --regid="$other_group" --clear-groups -- \
    bash -c 'exec 9>>"$1" && flock 9 && echo locked && exec sleep 600' _ "$shared/zendrel.ini.lock" \
    >"$work/holder.log" 2>&1 &
  holder_pid=$!
  pids+=("$holder_pid")
  wait_until 10 grep -q locked "$work/holder.log" || { echo "FAIL: the other user did not take the lock"; exit 1; }
}
release_lock() {
  kill "$holder_pid"
  wait "$holder_pid" 2>/dev/null
}

# Records in work/changes the moment (ms) of each change of the window's picture, as often as xwd
# can look, until stopped; only the date-time changes by itself.
watch_picture() {
  local last="" picture
  while :; do
    picture=$(xwd -silent -id "$wid" 2>/dev/null | md5sum)
    [ "$picture" != "$last" ] && { now_ms; last=$picture; }
    sleep 0.02
  done >"$work/changes"
}
longest_gap() {
  awk 'NR > 1 && $1 - last > gap {gap = $1 - last} {last = $1} END {print gap + 0}' "$work/changes"
}

# Shard > the first and the second entry, from the keyboard.
first_entry() { menu_command "$app" "$wid" Right; }
second_entry() { menu_command "$app" "$wid" Right Down; }

hold_lock
check "the lock file is the other user's" "$(stat -c %U "$shared/zendrel.ini.lock")" "nobody"
fresh_display
start_clock
start_helpers
watch_picture &
watcher=$!
pids+=("$watcher")
# The first save fails 2.5 s after the first choice (the save timer, then the wait for the lock),
# and its retries go on meanwhile.
second_entry
wait_until 10 failure_said
first_entry
# Watched while the retries go on: the date-time must keep changing, and no second box come.
sleep 1.5
second_entry
sleep 4
kill "$watcher"
wait "$watcher" 2>/dev/null
stop_helpers
gap=$(longest_gap)
echo "while choosing: $(wc -l <"$work/changes") changes of the picture, longest still $gap ms"
check "the date-time changed at least once in every 1.1 s" "$([ "$gap" -le 1100 ] && echo yes)" "yes"
check "nothing was saved past the lock" "$(saved_settings "$shared")" ""
check "the failure is said once" "$(boxes_shown)" "1"

end_by TERM
echo "SIGTERM with the lock held: ended in $took ms"
check "SIGTERM with the lock held ends the program cleanly" "$code" "0"
check "within a second" "$([ "$took" -le 1000 ] && echo yes)" "yes"
contains "what could not be saved is said" "$(tail -n 1 "$work/stderr")" "not saved: SHARD="

# The lock freed while the program runs: a choice made before is saved by the retry alone.
fresh_display
start_clock
start_helpers
second_entry
wait_until 10 failure_said
check "still nothing saved while the lock is held" "$(saved_settings "$shared")" ""
release_lock
released=$(now_ms)
wait_until 10 grep -qs SHARD= "$shared/zendrel.ini"
echo "saved $(($(now_ms) - released)) ms after the lock was freed"
contains "the choice is saved once the lock is free, with no further change" "$(saved_settings "$shared")" "SHARD="
saved=$(saved_settings "$shared")
# A second box, if the retry said the failure again, would come within a second.
sleep 1
stop_helpers
kill -9 "$app"
wait "$app" 2>/dev/null
check "the failure was said once" "$(boxes_shown)" "1"
check "the save outlives a SIGKILL" "$(saved_settings "$shared")" "$saved"

# Released: the next change is saved as usual.
fresh_display
start_clock
first_entry
changed() { [ "$(saved_settings "$shared")" != "$saved" ]; }
wait_until 5 changed
check "the next change is saved" "$(changed && echo yes)" "yes"
end_by TERM
check "ended by SIGTERM" "$code" "0"
check "no temporary file left" "$(cd "$shared" && ls | grep -c '^zendrel\.ini\..*\.tmp$')" "0"

end_test
