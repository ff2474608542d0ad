#!/usr/bin/env bash
# The real program for a screen-reader user and a keyboard user, on an X server with a session
# bus and the AT-SPI bus: the first frame already shows the entry's name and today's date; the
# five labels are static text named by what they show, the date-time's description is the
# countdown, a new Ping result is announced and the ticking date-time is not; a click on the
# window while another has the focus makes it the active one, so Alt then the arrows and Alt+F
# open its menus and Escape closes them.
set -uo pipefail
program=${1:?usage: x11-access-test.sh PATH/TO/zendrel}
here=$(dirname "$0")

source "$here/../x11-session.sh"
need_tools Xvfb openbox xdotool xwininfo xmessage import convert compare dbus-daemon setsid xprop xwd
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: pyatspi is missing (Debian package python3-pyatspi)"; exit 77; }

begin_session
trap "exit 1" TERM INT
fresh_display

# A session bus of our own and the accessibility bus; Qt's bridge on, as a screen reader turns it
# on.
start_buses
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
atspi() { /usr/bin/python3 "$here/atspi-clock.py" "$@"; }

cp "$program" "$work/zendrel"
# Starts the clock and takes a picture of its window as soon as it shows its first frame (the
# window may map before anything is drawn in it): sets app and wid, and leaves the picture in
# first.png.
start_clock_shot() {
  "$work/zendrel" 2>>"$work/stderr" &
  app=$!
  pids+=($app)
  wid=$(window_wait=10 wait_for_window Zendrel "$app")
  [ -n "$wid" ] || { echo "FAIL: no Zendrel window appeared"; tail -n 20 "$work/stderr"; exit 1; }
  first_frame() {
    import -window "$wid" "$work/first.png"
    band "$work/first.png" 2 14 "$work/first-name.png"
    [ "$(has_ink "$work/first-name.png")" = 1 ]
  }
  wait_until 10 first_frame
}
# The band of the client area from design row TOP, HEIGHT rows, columns 0 to 59: the name, or
# the date part of the date-time.
band() {  # band PNG TOP HEIGHT OUT
  local h
  h=$(identify -format '%h' "$1")
  convert "$1" -crop "60x$3+0+$((h - 48 + $2))" +repage "$4"
}
has_ink() { convert "$1" -format '%[fx:standard_deviation>0]' info:; }
same_pixels() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ] && echo same || echo different; }
# The wall date and time in a zone at a UTC second, as the date-time label writes them.
zone_at() { TZ=":$1" date -d "@$2" '+%Y/%m/%d %H:%M:%S'; }
label_line() { sed -n "$1p" "$work/labels"; }

while read -r what shard zone name downtime; do
  echo "--- $what"
  ini "SHARD=$shard"
  start_clock_shot
  # The first frame against one taken later, when the labels' names say what they show: the
  # name and the date part already stood in the first.
  sleep 1.5
  import -window "$wid" "$work/later.png"
  band "$work/later.png" 2 14 "$work/later-name.png"
  band "$work/first.png" 16 14 "$work/first-date.png"
  band "$work/later.png" 16 14 "$work/later-date.png"
  check "$what: the first frame has ink" "$(has_ink "$work/first-name.png")" 1
  check "$what: the first frame shows the name" "$(same_pixels "$work/first-name.png" "$work/later-name.png")" same
  check "$what: the first frame shows today's date" "$(same_pixels "$work/first-date.png" "$work/later-date.png")" same

  # A zone's Ping, through the keyboard: the listener hears the new result and nothing of the
  # ticks. (A shard's server cannot be reached here.) It listens before any other client of the
  # bus comes and goes: Qt stops announcing names when any client that listened leaves.
  ping=---
  if [ "$downtime" = --- ]; then
    ping="No Ping"
    atspi names 20 "$ping" >"$work/names" 2>"$work/listening" &
    listener=$!
    wait_until 30 grep -q listening "$work/listening"
    # A menu opened from the keyboard starts on its first item, assistive technology on or off.
    ping_from_menu
    wait "$listener"
    heard=$(grep -cxF -e "$ping" "$work/names")
    check "$what: the new Ping result is announced" "$heard" 1
    [ "$heard" = 1 ] || cat "$work/listening"
    check "$what: the ticking date-time is not" "$(grep -cE '^[0-9]{4}/' "$work/names")" 0
  fi

  before=$(date +%s)
  atspi labels >"$work/labels"
  after=$(date +%s)
  check "$what: five labels, all static text" "$(cut -f1 "$work/labels" | sort | uniq -c | awk '{print $1, $2}')" "5 label"
  check "$what: the name label" "$(label_line 1 | cut -f2)" "$name"
  shown=$(label_line 2 | cut -f2)
  # The tick after the second changes, to the second, from a second before the read to its end.
  read_at=$shown
  for ((t = before - 1; t <= after; t++)); do [ "$shown" = "$(zone_at "$zone" "$t")" ] && read_at=now; done
  check "$what: the date-time label names the time shown" "$read_at" now
  check "$what: the ping label" "$(label_line 3 | cut -f2)" "$ping"
  check "$what: the caption" "$(label_line 4 | cut -f2)" "Downtime"
  check "$what: the downtime label" "$(label_line 5 | cut -f2)" "$downtime"
  description=$(label_line 2 | cut -f3)
  offset=$(TZ=":$zone" date +%z | awk '{h = $1 / 100; printf "UTC%s%d", h < 0 ? "\342\210\222" : "+", h < 0 ? -h : h}')
  if [ "$downtime" = --- ]; then
    check "$what: the date-time's description" "$description" "$name: $offset"
  else
    season=$([[ "$(TZ=":$zone" date +%Z)" == ?DT ]] && echo summer || echo standard)
    contains "$what: the description tells the offset and season" "$description" "$name: $offset, $season time"
    [[ "$description" =~ ^"$name: $offset, $season time\\nDowntime $downtime, in "([0-9]+" h ")?[0-9]+" min"$ ]] &&
      ok=yes || ok="$description"
    check "$what: the description counts down to the downtime" "$ok" yes
  fi
  stop_clock
done <<'EOF'
shard 1 America/New_York Atlantic 5:00 AM
zone 20 Asia/Tokyo JST ---
EOF

# The keyboard: another window has the focus; a click on the clock's body makes the clock the
# active window, without moving it, so Alt then the arrows reach the menus, Alt+F opens File and
# Escape closes it. Under a window
# manager that activates a window on a click, and on a bare X server, where the keyboard follows
# the pointer unless a program takes the focus (as with window managers that leave it to them):
# the clock must take it itself.
ini "SHARD=0"
for desk in "window manager" "bare X server"; do
  if [ "$desk" = "bare X server" ]; then
    kill "${x_pids[1]}"
    wait "${x_pids[1]}" 2>/dev/null
  fi
  start_clock_shot
  xmessage -geometry +400+100 "another window" &
  other=$!
  pids+=($other)
  other_wid=$(wait_for_window xmessage)
  xdotool windowfocus --sync "$other_wid" 2>/dev/null
  check "$desk: another window has the focus" "$(xdotool getwindowfocus)" "$other_wid"
  place=$(window_position "$wid")
  # A hand's click: the window manager takes the move over while the button is still down.
  xdotool mousemove $((${place%,*} + 30)) $((${place#*,} + $(size_of "$wid" | cut -dx -f2) - 8)) mousedown 1
  sleep 0.2
  xdotool mouseup 1
  wait_until 3 focused "$wid"
  check "$desk: a click on the body gives the clock the focus" "$(xdotool getwindowfocus)" "$wid"
  check "$desk: the click did not move it" "$(window_position "$wid")" "$place"
  # Paced as a hand presses the keys.
  xdotool keydown alt
  sleep 0.1
  xdotool keyup alt
  sleep 0.3
  xdotool key Right
  sleep 0.2
  xdotool key Down
  wait_until 3 menu_open
  check "$desk: Alt, then the arrows open the next menu" "$(visible_windows "$app")" 2
  # Escape closes the menu, a second leaves the menu bar.
  xdotool key Escape
  sleep 0.2
  xdotool key Escape
  xdotool key alt+f
  wait_until 3 menu_open
  check "$desk: Alt+F opens the File menu" "$(visible_windows "$app")" 2
  xdotool key Escape
  wait_until 3 menu_closed
  check "$desk: Escape closes it" "$(visible_windows "$app")" 1
  kill "$other"
  stop_clock
done

end_test
