#!/usr/bin/env bash
# The real program as a blind user hears it: Orca, the screen reader, runs on an X server with a
# window manager, a session bus, the accessibility bus and speech-dispatcher's dummy output, and
# what it speaks is read from its debug log. Alt+Tab reaches the clock; Alt+F says the File menu
# and its first item, and Shard and Options alike; a Ping's result and a newly chosen shard are
# each said once, the ticking date-time never; the date-time read again 5 s later is the time
# then; Ctrl+F1 says the countdown; a quick click and a move of the pointer leave the window where
# it was.
set -uo pipefail
program=${1:?usage: x11-orca-test.sh PATH/TO/zendrel}
here=$(dirname "$0")

source "$here/../x11-session.sh"
need_tools Xvfb openbox xdotool xwininfo dbus-daemon setsid script orca speech-dispatcher
# Another window that Orca sees, so that a move back to the clock is news to it: GTK's, which Orca
# itself needs.
other_window() {
  /usr/bin/python3 -c '
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="another window")
window.add(Gtk.Label(label="another window"))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
'
}

begin_session
trap "exit 1" TERM INT
fresh_display 1024x768
start_buses

# A home of its own: Orca's settings (none: its defaults) and speech-dispatcher's, which speaks
# through its dummy module into ALSA's null device (without a sound device it would end at once).
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_DATA_HOME"
printf '%s\n' 'AddModule "dummy" "sd_dummy" ""' 'DefaultModule dummy' 'AudioOutputMethod "alsa"' \
  'AudioALSADevice "null"' >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"
start_in_group speech-dispatcher --run-single --timeout 0 --config-dir "$XDG_CONFIG_HOME/speech-dispatcher"
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" ] || { echo "FAIL: speech-dispatcher did not start"; exit 1; }
# Orca writes its debug log through a terminal, which makes it write each line as it comes: into
# a file, it would keep the last lines until more follow.
log=$work/orca.log
start_in_group script --quiet --flush --return --command "orca --replace --debug-file /dev/stdout" "$log"

# What Orca said, one utterance a line, from utterance FROM on (1 is the first).
said() { /usr/bin/python3 "$here/orca-said.py" "$log" "$1"; }  # said FROM
utterances() { said 1 | wc -l; }
# Waits (up to 30 s unless told: Orca is slow on a loaded machine) until an utterance from FROM
# on matches the extended regular expression; prints all that was said from FROM on.
hear() {  # hear FROM REGEX [SECONDS]
  local deadline=$((SECONDS + ${3:-30}))
  while [ "$SECONDS" -lt "$deadline" ]; do said "$1" | grep -qE -- "$2" && break; sleep 0.1; done
  said "$1"
}
# Presses KEY, with MODIFIER held as a hand holds it (the screen reader sees every key first, and
# a chord sent at once can reach the clock as two), and waits for what Orca says next to match
# REGEX; sets "heard".
press() {  # press [MODIFIER+]KEY REGEX
  local from=$(($(utterances) + 1))
  if [[ "$1" == *+* ]]; then
    xdotool keydown "${1%%+*}"
    sleep 0.1
    xdotool key "${1#*+}"
    sleep 0.1
    xdotool keyup "${1%%+*}"
  else
    xdotool key "$1"
  fi
  heard=$(hear "$from" "$2")
}
date_time='[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'

hear 1 'Screen reader on' >/dev/null
check "Orca speaks" "$(said 1 | grep -c 'Screen reader on')" 1

cp "$program" "$work/zendrel"
printf 'SHARD=20\r\n' >"$work/zendrel.ini"  # the JST zone, whose Ping is "No Ping"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_clock
other_window 2>>"$work/stderr" &
pids+=($!)
other=$(wait_for_window "another window")
[ -n "$other" ] || { echo "FAIL: the other window did not show"; exit 1; }

# From another window, Alt+Tab reaches the clock, and Orca says so. The other window is made
# active once Orca knows its program (a window active before that is news to nobody).
for _ in 1 2 3 4 5; do
  from=$(($(utterances) + 1))
  xdotool windowactivate --sync "$wid" 2>/dev/null
  xdotool windowactivate --sync "$other" 2>/dev/null
  hear "$from" 'another window' 10 | grep -q 'another window' && break
done
from=$(($(utterances) + 1))
xdotool key alt+Tab
for _ in $(seq 50); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ] && break; sleep 0.1; done
check "Alt+Tab activates the clock" "$(xdotool getactivewindow 2>/dev/null)" "$wid"
contains "Alt+Tab: Orca says the clock's window" "$(hear "$from" Zendrel)" "Zendrel"

# The clock active, Orca's focus is its window: flat review goes down its lines to the
# date-time's, which read again 5 s later says the time then.
for _ in 1 2 3 4 5; do
  from=$(($(utterances) + 1))
  xdotool windowactivate --sync "$wid" 2>/dev/null
  for _ in $(seq 50); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ] && break; sleep 0.1; done
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ] && break
done
hear "$from" Zendrel >/dev/null
press KP_Up '.'
first=
for _ in 1 2 3 4 5; do
  first=$(grep -oE "$date_time" <<<"$heard" | tail -n 1)
  [ -n "$first" ] && break
  press KP_Page_Up '.'
done
check "flat review reaches the date-time" "$([ -n "$first" ] && echo yes)" yes
read_at=$SECONDS
while [ $((SECONDS - read_at)) -lt 5 ]; do sleep 0.2; done
press KP_Up "$date_time"
second=$(grep -oE "$date_time" <<<"$heard" | tail -n 1)
check "the date-time read 5 s later is a later time" "$([[ -n "$second" && "$second" > "$first" ]] && echo yes)" yes
[[ -n "$second" && "$second" > "$first" ]] || echo "read '$first', then '$second'"
check "the date-time is said only when read" "$(said 1 | grep -cE "$date_time")" 2

# Ctrl+F1 shows the date-time's tooltip, the countdown, and Orca says it.
press ctrl+F1 'tool tip'
contains "Ctrl+F1: Orca says the countdown" "$heard" "tool tip JST: UTC+9"

# The keyboard reaches the clock's menus: Alt+F, retried while the window manager is still
# handing it the focus (the key then goes elsewhere).
for _ in 1 2 3 4 5; do
  xdotool windowactivate --sync "$wid" 2>/dev/null
  for _ in $(seq 50); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ] && break; sleep 0.1; done
  press alt+f 'File'
  [ "$(visible_windows "$app")" -ge 2 ] && break
done
contains "Alt+F: Orca says the File menu" "$heard" "File popup menu"
press Down '^Ping'
contains "Down: its first item" "$heard" "Ping"
press Right 'Shard popup menu'
contains "Right: Orca says the Shard menu" "$heard" "Shard popup menu"
press Down 'ALL Japan'
contains "Down: its first item" "$heard" "ALL Japan"
press Right 'Options popup menu'
contains "Right again: Orca says the Options menu" "$heard" "Options popup menu"
press Down 'Stay On Top'
contains "Down: its first item" "$heard" "Stay On Top"
press Down 'Font Color'
contains "Down: the next item" "$heard" "Font Color"
press Up 'Stay On Top'
contains "Up: the item focused before is said again" "$heard" "Stay On Top"

# Back in File, Ping: the zone's result is announced, once.
press Left 'Shard popup menu'
press Left 'File popup menu'
press Down '^Ping'
press Return 'No Ping'
check "Ping: Orca says the result once" "$(said 1 | grep -c 'No Ping')" 1
contains "Ping: as a notification" "$heard" "notification No Ping"

# A new shard: ALL Japan, the Shard menu's first entry; its name is said as it shows.
press alt+f 'File popup menu'
press Right 'Shard popup menu'
press Down 'ALL Japan'
press Return 'notification Japan'
contains "a new shard: Orca says its name" "$heard" "notification Japan"

# The countdown of a shard tells its downtime too.
press ctrl+F1 'tool tip'
contains "Ctrl+F1 on a shard: Orca says the countdown" "$heard" "tool tip Japan: UTC+9"
contains "Ctrl+F1 on a shard: with the downtime" "$heard" "Downtime 8:00 AM, in"
check "the ticking date-time is never said unasked" "$(said 1 | grep -cE "$date_time")" 2
check "one announcement per result" "$(said 1 | grep -c 'notification')" 2

# A quick click on the body (press and release at once, as a tap sends), then the pointer moves
# away: the window stays where it was and the keyboard still reaches its menus.
place=$(window_position "$wid")
xdotool mousemove $((${place%,*} + 30)) $((${place#*,} + 40)) click 1
xdotool mousemove 1000 700
# A window glued to the pointer follows it at once: a second and a half is long enough to see it.
for _ in $(seq 15); do
  [ "$(window_position "$wid")" != "$place" ] && break
  sleep 0.1
done
check "a quick click and a move leave the window in place" "$(window_position "$wid")" "$place"
press alt+f 'File popup menu'
check "after the click, Alt+F opens File" "$(visible_windows "$app")" 2
xdotool key Escape

if [ "$failures" -ne 0 ]; then
  echo "--- Orca said:"
  said 1
fi
echo "$failures failed"
[ "$failures" -eq 0 ]
