#!/usr/bin/env bash
# The real program at the edges of a desktop: an X screen that reports no monitor at all counts
# as the one monitor; and two copies on one settings file, each with a change of its own not yet
# on disk (their saves failed while the folder was read-only, then it became writable again),
# ended by SIGTERM at the same moment: round after round, the file keeps both changes.
set -uo pipefail
usage="usage: x11-edges-test.sh PATH/TO/zendrel PATH/TO/screen_without_monitors [ROUNDS]"
program=${1:?$usage}
no_monitors=${2:?$usage}
rounds=${3:-6}

source "$(dirname "$0")/../x11-session.sh"
need_tools Xvfb openbox xdotool xwininfo xprop xwd
begin_session
unset SESSION_MANAGER
folder=$work/clock
mkdir "$folder"
cp "$program" "$folder/zendrel"

# Root is not stopped by file modes: a read-only bind mount of the folder stands in for them.
if [ "$(id -u)" -eq 0 ]; then
  read_only() { mount --bind "$folder" "$folder" && mount -o remount,bind,ro "$folder"; }
  writable() { umount "$folder"; }
  at_exit+=("mountpoint -q '$folder' && umount '$folder'")
else
  read_only() { chmod 555 "$folder"; }
  writable() { chmod 755 "$folder"; }
fi

start_copy() {  # start_copy NAME: runs a copy, sets NAME to its process and NAME_wid to its window
  local pid id=""
  "$folder/zendrel" 2>>"$work/stderr" </dev/null &
  pid=$!
  pids+=("$pid")
  id=$(window_wait=10 wait_for_window Zendrel "$pid")
  [ -n "$id" ] || { echo "FAIL: no Zendrel window appeared"; tail -n 20 "$work/stderr"; exit 1; }
  wait_until 10 drawn "$id"
  printf -v "$1" '%s' "$pid"
  printf -v "$1_wid" '%s' "$id"
}
# Waits up to 10 s until program PID shows a second window (the box of its failed save).
await_box() { wait_until 10 menu_open "$1"; }  # await_box PID

# No monitor at all on a 1024 x 768 screen, from before the start (Qt's stand-in screen is then
# 0 x 0; a monitor that goes later leaves it the size of the screen, which Xvfb cannot shrink):
# a place on the screen is kept, a lost one comes fully onto it, and that place is saved.
while IFS='|' read -r what place expected; do
  fresh_display 1024x768
  check "$what: no monitor left" "$("$no_monitors" && echo none)" none
  ini_in "$folder" "FORMX=${place%,*}" "FORMY=${place#*,}"
  start_copy clock
  IFS=x read -r w h < <(size_of "$clock_wid")
  expected=$(eval "echo $expected")
  wait_until 5 at_place "$clock_wid" "$expected"
  check "$what: the window's place" "$(window_position "$clock_wid")" "$expected"
  end_by TERM "$clock" 5
  check "$what: ended in order" "$code" 0
  check "$what: and that place is saved" "$(saved_place "$folder")" "$expected"
done <<'EOF'
no monitor, a place on the screen|300,200|300,200
no monitor, a place off the screen|2000,2000|$((1024 - w)),$((768 - h))
EOF

fresh_display
kept=0
for round in $(seq "$rounds"); do
  ini_in "$folder" "SHARD=0" "STAYONTOP=0" "FORMX=210" "FORMY=344"
  start_copy a
  start_copy b
  # B out of A's way, saved while the folder is writable.
  xdotool windowmove "$b_wid" 500 100
  b_saved() { [ "$(saved_place "$folder")" = 500,100 ]; }
  wait_until 5 b_saved

  read_only
  # A: Options > Stay On Top. B: another place.
  app=$a wid=$a_wid stay_on_top
  place=$((500 + round))
  xdotool windowmove "$b_wid" "$place" 120
  await_box "$a" && await_box "$b"
  check "round $round: both saves failed in the read-only folder" "$?" 0
  writable

  kill -TERM "$a" "$b"
  wait_end "$a" 5
  ended=$code
  wait_end "$b" 5
  check "round $round: both copies ended in order" "$ended $code" "0 0"
  both="$(saved STAYONTOP "$folder") $(saved_place "$folder")"
  check "round $round: A's Stay On Top and B's place both kept" "$both" "1 $place,120"
  [ "$both" = "1 $place,120" ] && kept=$((kept + 1))
done
echo "both changes kept in $kept of $rounds rounds"

end_test
