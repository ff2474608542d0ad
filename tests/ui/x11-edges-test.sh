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
need_tools Xvfb openbox xdotool xwininfo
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
saved() { tr -d '\r' <"$folder/zendrel.ini" | grep "^$1=" | cut -d= -f2; }

start_copy() {  # start_copy NAME: runs a copy, sets NAME to its process and NAME_wid to its window
  local pid id=""
  "$folder/zendrel" 2>>"$work/stderr" </dev/null &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --pid "$pid" --name '^Zendrel$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "FAIL: no Zendrel window appeared"; tail -n 20 "$work/stderr"; exit 1; }
  printf -v "$1" '%s' "$pid"
  printf -v "$1_wid" '%s' "$id"
  sleep 0.5
}
# Waits up to 10 s until program PID shows a second window (the box of its failed save).
await_box() {  # await_box PID
  for _ in $(seq 100); do
    [ "$(visible_windows "$1")" -ge 2 ] && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to 5 s for program PID to end: sets code to its exit code, or "running" (and kills it).
await_end() {  # await_end PID
  code=running
  for _ in $(seq 50); do
    if ! grep -qs '^State:[[:space:]]*[RSD]' "/proc/$1/status"; then
      wait "$1"
      code=$?
      return
    fi
    sleep 0.1
  done
  kill -9 "$1"
}

# No monitor at all on a 1024 x 768 screen, from before the start (Qt's stand-in screen is then
# 0 x 0; a monitor that goes later leaves it the size of the screen, which Xvfb cannot shrink):
# a place on the screen is kept, a lost one comes fully onto it, and that place is saved.
while IFS='|' read -r what place expected; do
  fresh_display 1024x768
  check "$what: no monitor left" "$("$no_monitors" && echo none)" none
  printf '%s\r\n' "FORMX=${place%,*}" "FORMY=${place#*,}" >"$folder/zendrel.ini"
  start_copy clock
  read -r w h < <(xwininfo -id "$clock_wid" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w " " h}')
  expected=$(eval "echo $expected")
  check "$what: the window's place" "$(window_position "$clock_wid")" "$expected"
  kill -TERM "$clock"
  await_end "$clock"
  check "$what: ended in order" "$code" 0
  check "$what: and that place is saved" "$(saved FORMX),$(saved FORMY)" "$expected"
done <<'EOF'
no monitor, a place on the screen|300,200|300,200
no monitor, a place off the screen|2000,2000|$((1024 - w)),$((768 - h))
EOF

fresh_display
kept=0
for round in $(seq "$rounds"); do
  printf '%s\r\n' "SHARD=0" "STAYONTOP=0" "FORMX=210" "FORMY=344" >"$folder/zendrel.ini"
  start_copy a
  start_copy b
  # B out of A's way, saved while the folder is writable.
  xdotool windowmove "$b_wid" 500 100
  sleep 1

  read_only
  # A: Options > Stay On Top. B: another place.
  menu_command "$a" 305 351 320 365
  place=$((500 + round))
  xdotool windowmove "$b_wid" "$place" 120
  await_box "$a" && await_box "$b"
  check "round $round: both saves failed in the read-only folder" "$?" 0
  writable

  kill -TERM "$a" "$b"
  await_end "$a"
  ended=$code
  await_end "$b"
  check "round $round: both copies ended in order" "$ended $code" "0 0"
  both="$(saved STAYONTOP) $(saved FORMX),$(saved FORMY)"
  check "round $round: A's Stay On Top and B's place both kept" "$both" "1 $place,120"
  [ "$both" = "1 $place,120" ] && kept=$((kept + 1))
done
echo "both changes kept in $kept of $rounds rounds"

end_test
