#!/usr/bin/env bash
# The real program as a blind user hears it: Orca, the screen reader, runs on an X server with a
# window manager, a session bus, the accessibility bus and speech-dispatcher's dummy output, and
# what it speaks is read from its debug log. Alt+Tab reaches the clock; Alt+F says the File menu
# and then its first item, Ping, and Right the Shard and Options menus alike, as in a GTK window;
# Alt+F Enter runs Ping and Alt+F Right Down Down Enter chooses Arirang; each Ping result (a
# repeat too) and a newly chosen shard are said once with their text, the ticking date-time never;
# the date-time read again 5 s later is the time then; Ctrl+F1 says the countdown; a quick click
# and a move of the pointer leave the window where it was.
set -uo pipefail
program=${1:?usage: x11-orca-test.sh PATH/TO/zendrel}
here=$(dirname "$0")

source "$here/../x11-session.sh"
# Orca, started with --replace (or without, refusing), finds the other Orcas by name among every
# process it can see, and kills them: in a PID namespace of its own it sees only this test's, and
# another test's Orca, in its own, never sees this one.
run_in_own_pid_namespace "$0" "$@"
need_tools Xvfb openbox xdotool xwininfo dbus-daemon setsid script orca speech-dispatcher xprop xwd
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
wait_until 10 test -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"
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
  pressed_at=$(($(utterances) + 1))
  if [[ "$1" == *+* ]]; then chord "$1"; else xdotool key "$1"; fi
  heard=$(hear "$pressed_at" "$2")
}
chord() {  # chord MODIFIER+KEY
  xdotool keydown "${1%%+*}"
  sleep 0.1
  xdotool key "${1#*+}"
  sleep 0.1
  xdotool keyup "${1%%+*}"
}
# "yes" when, in TEXT, a line matching REGEX1 comes before one matching REGEX2.
in_order() {  # in_order TEXT REGEX1 REGEX2
  awk -v a="$2" -v b="$3" '!seen && $0 ~ a {seen = 1; next} seen && $0 ~ b {print "yes"; exit}' <<<"$1"
}
# How often the last key pressed made Orca announce NAME (as a notification on Orca 43), once
# what it says has settled.
announced() {  # announced NAME
  sleep 1
  said "$pressed_at" | grep -cxE "(notification )?$1\.?"
}
# Closes the open menu and leaves the menu bar.
close_menus() {
  xdotool key Escape
  sleep 0.3
  xdotool key Escape
  wait_until 3 menu_closed
}
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }  # active WID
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
wait_until 5 active "$wid"
check "Alt+Tab activates the clock" "$(xdotool getactivewindow 2>/dev/null)" "$wid"
contains "Alt+Tab: Orca says the clock's window" "$(hear "$from" Zendrel)" "Zendrel"

# The clock active, Orca's focus is its window: flat review goes down its lines to the
# date-time's, which read again 5 s later says the time then.
for _ in 1 2 3 4 5; do
  from=$(($(utterances) + 1))
  xdotool windowactivate --sync "$wid" 2>/dev/null
  wait_until 5 active "$wid"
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

# The keyboard reaches the clock's menus as a GTK window's: a menu opened by its key starts on its
# first item, and Orca says the menu, then that item. Alt+F, retried while the window manager is
# still handing the clock the focus (the key then goes elsewhere).
for _ in 1 2 3 4 5; do
  xdotool windowactivate --sync "$wid" 2>/dev/null
  wait_until 5 active "$wid"
  press alt+f '^Ping'
  [ "$(visible_windows "$app")" -ge 2 ] && break
done
check "Alt+F: Orca says the File menu, then Ping" "$(in_order "$heard" 'File popup menu' '^Ping')" yes
press Right '^ALL Japan'
check "Right: the Shard menu, then its first entry" "$(in_order "$heard" 'Shard popup menu' '^ALL Japan')" yes
press Right '^Stay On Top'
check "Right again: the Options menu, then its first item" "$(in_order "$heard" 'Options popup menu' '^Stay On Top')" yes
press Down 'Font Color'
contains "Down: the next item" "$heard" "Font Color"
press Up 'Stay On Top'
contains "Up: the item focused before is said again" "$heard" "Stay On Top"
press Left '^ALL Japan'
check "Left: back to the Shard menu" "$(in_order "$heard" 'Shard popup menu' '^ALL Japan')" yes
from=$(($(utterances) + 1))
close_menus
contains "Escape, Escape: Orca says the clock's window" "$(hear "$from" Zendrel)" "Zendrel"

# Alt+F Enter runs Ping: the zone's result is announced, once; again for the same result, with
# Enter pressed before the first item could be said.
press alt+f '^Ping'
check "Alt+F again: the File menu, then Ping" "$(in_order "$heard" 'File popup menu' '^Ping')" yes
press Return 'No Ping'
check "Alt+F Enter: Orca says the Ping result once" "$(said 1 | grep -c 'No Ping')" 1
from=$(($(utterances) + 1))
chord alt+f
xdotool key Return
hear "$from" 'No Ping' >/dev/null
check "Alt+F Enter at once: the same result is said again" "$(said 1 | grep -c 'No Ping')" 2

# A new shard is announced by its name: Alt+F Right Down chooses Atlantic (Down passes the
# separator under ALL Japan), and from there Alt+F Right Down Down, Arirang.
press alt+f '^Ping'
press Right '^ALL Japan'
press Down '^Atlantic'
contains "Down passes the separator" "$heard" "Atlantic"
press Return '^(notification )?Atlantic'
check "a new shard: Orca says Atlantic, once" "$(announced Atlantic)" 1
press alt+f '^Ping'
press Right '^ALL Japan'
press Down '^Atlantic'
press Down '^Arirang'
contains "Alt+F Right Down Down: Arirang" "$heard" "Arirang"
press Return '^(notification )?Arirang'
check "Enter: Orca says Arirang, once" "$(announced Arirang)" 1

# The countdown of a shard tells its downtime too.
press ctrl+F1 'tool tip'
contains "Ctrl+F1 on a shard: Orca says the countdown" "$heard" "tool tip Arirang: UTC+9"
contains "Ctrl+F1 on a shard: with the downtime" "$heard" "Downtime 8:00 AM, in"
check "the ticking date-time is never said unasked" "$(said 1 | grep -cE "$date_time")" 2
# Orca 48 says a notification object's role and text apart: "notification", then "No Ping".
check "no announcement without its text" "$(said 1 | awk '
  pending { if ($0 !~ /^(No Ping|Atlantic|Arirang)$/) bare++; pending = 0 }
  /^notification\.?$/ { pending = 1 }
  END { print bare + pending }')" 0

# A quick click on the body (press and release at once, as a tap sends), then the pointer moves
# away: the window stays where it was and the keyboard still reaches its menus.
place=$(window_position "$wid")
xdotool mousemove $((${place%,*} + 30)) $((${place#*,} + 40)) click 1
xdotool mousemove 1000 700
# A window glued to the pointer follows it at once: a second and a half is long enough to see it.
stays_false 1.5 moved_from "$wid" "$place"
check "a quick click and a move leave the window in place" "$(window_position "$wid")" "$place"
press alt+f '^Ping'
check "after the click, Alt+F opens File" "$(visible_windows "$app")" 2
xdotool key Escape

if [ "$failures" -ne 0 ]; then
  echo "--- Orca said:"
  said 1
fi
end_test
