#!/usr/bin/env bash
# The real program on the desktops people use: at the desktop's scale (96 dpi, Xft.dpi 192,
# QT_SCALE_FACTOR 2 and 1.5) it opens exactly on its saved screen pixel restart after restart,
# a drag saves the place it reached, and its texts end inside the window; a place lost on any
# side comes back onto the screen while one on a second monitor is kept; under a Wayland
# compositor it runs on Xwayland when it can, and as a plain Wayland client when it cannot,
# writing back the place it was never told.
set -uo pipefail
usage="usage: x11-desktop-test.sh PATH/TO/zendrel PATH/TO/keep_libraries_loaded.so"
program=${1:?$usage}
keep_libraries_loaded=${2:?$usage}

source "$(dirname "$0")/../x11-session.sh"
need_tools Xvfb openbox xdotool xwininfo xdpyinfo xrandr xrdb import convert xprop xwd
begin_session
cp "$program" "$work/zendrel"
drag_by() {  # drag_by WID DX DY: a left press inside the window, moved in steps, released
  local place x y
  place=$(window_position "$1")
  x=$((${place%,*} + 20)) y=$((${place#*,} + $(size_of "$1" | cut -dx -f2) - 10))
  xdotool mousemove "$x" "$y" mousedown 1
  sleep 0.3
  xdotool mousemove $((x + $2 / 2)) $((y + $3 / 2))
  sleep 0.2
  xdotool mousemove $((x + $2)) $((y + $3))
  sleep 0.3
  xdotool mouseup 1
}
# "LEFT RIGHT_MARGIN" of the ink in a band of the window's client area, in screen pixels:
# ink_band PNG SCALE FROM_X TOP HEIGHT, the last three in design pixels.
ink_band() {
  local png=$1 scale=$2 width height top
  read -r width height < <(identify -format '%w %h' "$png")
  top=$(awk -v h="$height" -v s="$scale" 'BEGIN {print h - int(48 * s + 0.5)}')
  awk -v s="$scale" -v x="$3" -v y="$4" -v h="$5" -v t="$top" -v w="$width" \
    'BEGIN {printf "%dx%d+%d+%d", w - int(x * s), int(h * s), int(x * s), t + int(y * s)}' >"$work/crop"
  convert "$png" -crop "$(cat "$work/crop")" +repage -fuzz 20% -trim -format '%X %w %W' info: |
    awk -v s="$scale" -v x="$3" '{left = int(x * s) + $1; print left, $3 - $1 - $2}'
}

# At each scale: the built-in place without settings, three restarts on the saved screen pixel
# (odd numbers, which a 1.5 scale cannot name in its own pixels), a drag of 100 screen pixels
# saved, and the texts' margins.
# The first start pings a zone, so the ping label says "No Ping".
while read -r name dpi factor; do
  echo "--- $name"
  [ "$dpi" = - ] && dpi=""
  fresh_display 1280x720 "$dpi"
  if [ "$factor" = - ]; then unset QT_SCALE_FACTOR; else export QT_SCALE_FACTOR=$factor; fi
  scale=$([ "$factor" != - ] && echo "$factor" || awk -v d="${dpi:-96}" 'BEGIN {print d / 96}')
  rm -f "$work/zendrel.ini"
  start_clock
  wait_until 5 at_place "$wid" 210,344
  check "$name: without settings, on the built-in place" "$(window_position "$wid")" "210,344"
  stop_clock
  ini "SHARD=20" "FORMX=211" "FORMY=345"
  for run in 1 2 3; do
    start_clock
    # At a scale that cannot name the pixel the program puts the window right after it shows.
    wait_until 5 at_place "$wid" 211,345
    check "$name: start $run on the saved place" "$(window_position "$wid")" "211,345"
    if [ "$run" = 1 ]; then
      size=$(size_of "$wid")
      echo "$name: window $size"
      # File > Ping, from the keyboard; the shot is taken once "No Ping" shows.
      no_ping_shown() {
        import -window "$wid" "$work/shot.png"
        read -r left margin < <(ink_band "$work/shot.png" "$scale" 60 4 12)
        [ $((${size%x*} - left - margin)) -ge $((36 * ${scale%.*})) ]
      }
      ping_from_menu
      wait_until 5 no_ping_shown
      read -r left margin < <(ink_band "$work/shot.png" "$scale" 0 18 12)
      echo "$name: date-time ink from x $left, right margin $margin"
      check "$name: the date-time keeps a right margin" "$(awk -v m="$margin" -v s="$scale" 'BEGIN {if (m >= 8 * s) print "kept"}')" "kept"
      read -r left margin < <(ink_band "$work/shot.png" "$scale" 60 4 12)
      echo "$name: \"No Ping\" ink from x $left, right margin $margin"
      # "No Ping" is 39 design pixels wide, "---" before the ping 18.
      check "$name: \"No Ping\" shown" "$(awk -v w="${size%x*}" -v l="$left" -v m="$margin" -v s="$scale" \
        'BEGIN {if (w - l - m >= 36 * s) print "shown"}')" "shown"
      check "$name: \"No Ping\" ends inside the window" "$([ "$margin" -ge 1 ] && echo inside)" "inside"
    fi
    if [ "$run" = 3 ]; then
      drag_by "$wid" 100 100
      wait_until 5 at_place "$wid" 311,445
      check "$name: the drag moved the window by 100" "$(window_position "$wid")" "311,445"
    fi
    stop_clock
  done
  check "$name: the dragged place saved" "$(saved_place)" "311,445"
done <<'EOF'
96-dpi - -
Xft.dpi-192 192 -
QT_SCALE_FACTOR=2 - 2
QT_SCALE_FACTOR=1.5 - 1.5
EOF
unset QT_SCALE_FACTOR

# Lost on any side, the window comes back to the nearest place fully on the screen, by its
# real outer size (menu bar included, scaled).
for factor in 1 2; do
  export QT_SCALE_FACTOR=$factor
  fresh_display 1280x720
  while read -r what x y; do
    ini "FORMX=$x" "FORMY=$y"
    start_clock
    size=$(size_of "$wid")
    w=${size%x*} h=${size#*x}
    case "$what" in
      left) expected="0,$y" ;;
      right) expected="$((1280 - w)),$y" ;;
      above) expected="$x,0" ;;
      below) expected="$x,$((720 - h))" ;;
    esac
    wait_until 5 at_place "$wid" "$expected"
    check "scale $factor: lost $what ($x,$y) comes back" "$(window_position "$wid")" "$expected"
    stop_clock
  done <<'EOF'
left -600 300
right 1500 300
above 300 -400
below 300 2000
EOF
done
unset QT_SCALE_FACTOR

# Two monitors on one wide screen: a place on the second is kept, one below its bottom
# edge (inside the X screen, on no monitor) comes back onto the primary.
fresh_display 2560x720
xrandr --setmonitor left 1280/340x720/190+0+0 screen >/dev/null
xrandr --setmonitor right 1280/340x480/130+1280+0 none >/dev/null
ini "FORMX=2000" "FORMY=100"
start_clock
wait_until 5 at_place "$wid" 2000,100
check "a place on the second monitor is kept" "$(window_position "$wid")" "2000,100"
stop_clock
check "and saved" "$(saved_place)" "2000,100"
ini "FORMX=2000" "FORMY=600"
start_clock
w=$(size_of "$wid" | cut -dx -f1)
wait_until 5 at_place "$wid" "$((1280 - w)),600"
check "a place below the second monitor comes back onto the primary" "$(window_position "$wid")" "$((1280 - w)),600"
stop_clock

# A Wayland compositor with Xwayland: the program runs on X and saves where it stands
# (the compositor chooses the place there). Without X it runs as a Wayland client.
uses_plugin() { grep -q "$2" "/proc/$1/maps" 2>/dev/null && echo "$2"; }
drawn_or_ended() { drawn "$1" || ! kill -0 "$2" 2>/dev/null; }  # drawn_or_ended WID PID
if ! command -v weston >/dev/null || ! command -v Xwayland >/dev/null; then
  skip_part "weston or Xwayland is not installed"
else
  for pid in "${x_pids[@]}"; do kill "$pid" 2>/dev/null; done
  # weston 14's shell crashes now and then (status 139, in desktop-shell.so under its X window
  # manager) as the clock's window comes; seen about once in four starts on Debian 13, never with
  # Debian 12's weston. A weston that crashed is started again, saying so, up to five times; a
  # weston that runs and shows no window of ours fails the test.
  mkdir -p -m 1777 /tmp/.X11-unix
  shown=""
  for try in 1 2 3 4 5; do
    weston --backend=headless-backend.so --xwayland --socket="zendrel-test-$try" --width=1024 --height=768 \
      >"$work/weston.log" 2>&1 &
    weston_pid=$!
    pids+=("$weston_pid")
    wait_until 5 grep -q "xserver listening on display" "$work/weston.log"
    xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
    [ -n "$xdisplay" ] || break
    export DISPLAY=$xdisplay WAYLAND_DISPLAY=zendrel-test-$try
    ini "SHARD=3" "FORMX=211" "FORMY=345"
    "$work/zendrel" 2>>"$work/stderr" </dev/null &
    app=$!
    pids+=("$app")
    wid=$(wait_for_window Zendrel "$app" kill -0 "$weston_pid")
    # weston 14's shell may also crash just after the window shows, as its first frame comes.
    [ -z "$wid" ] || wait_until 10 drawn_or_ended "$wid" "$weston_pid" || true
    if kill -0 "$weston_pid" 2>/dev/null; then
      shown=yes
      break
    fi
    wait "$weston_pid"
    echo "weston (try $try) crashed with status $? as the clock's window came; starting it again"
    kill -TERM "$app" 2>/dev/null
    wait "$app" 2>/dev/null
  done
  if [ -z "$xdisplay" ]; then
    echo "FAIL: weston did not start with Xwayland"
    tail -n 5 "$work/weston.log"
    failures=$((failures + 1))
  elif [ -z "$shown" ]; then
    # Seen with the sanitized build, which is slower to map its window: weston's own fault, so
    # the two Wayland cases are skipped, and CTest shows the test as skipped.
    skip_part "the Xwayland and bare Wayland cases: weston crashed (status 139) at each of five tries as the clock's window came"
  elif [ -z "$wid" ]; then
    echo "FAIL: no Zendrel window appeared under Xwayland"
    tail -n 20 "$work/stderr"
    failures=$((failures + 1))
  else
    check "Xwayland: on the X platform" "$(uses_plugin "$app" libqxcb)" "libqxcb"
    standing=$(window_position "$wid")
    echo "Xwayland: the compositor put the window at $standing"
    stop_clock
    check "Xwayland: the place saved is where the window stood" "$(saved_place)" "$standing"

    unset DISPLAY
    ini "SHARD=3" "STAYONTOP=0" "FONTCOLOR=-16777208" "BACKCOLOR=-16777201" "FORMX=-5000" "FORMY=123"
    cp "$work/zendrel.ini" "$work/before.ini"
    # A sanitized program's leak check reads this run with every library still loaded (the
    # graphics driver, unloaded at the end, would leave what its globals held as a leak in a
    # nameless frame) and from each allocation's whole stack, where the leaks that are not ours
    # show the frames that name them (tests/sanitizer-leaks.supp).
    asan_runtime=$(ldd "$work/zendrel" | awk '$1 ~ /^libasan/ {print $3}')
    LD_PRELOAD="${asan_runtime:+$asan_runtime:}$keep_libraries_loaded" \
      LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}fast_unwind_on_malloc=0" "$work/zendrel" 2>>"$work/stderr" &
    app=$!
    pids+=($app)
    # A start that failed would have ended it by then.
    sleep 2
    check "bare Wayland: the program runs" "$(kill -0 "$app" 2>/dev/null && echo running)" "running"
    check "bare Wayland: as a Wayland client" "$(uses_plugin "$app" libqwayland)" "libqwayland"
    stop_clock
    check "bare Wayland: the settings written back unchanged" "$(cmp -s "$work/before.ini" "$work/zendrel.ini" && echo same)" "same"
  fi
fi

end_test
