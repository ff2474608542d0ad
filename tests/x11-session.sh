# Shared by the tests that run the real program on an X server of their own: sourced, not run.
# The caller keeps a "pids" array of what to stop and a "work" scratch folder.

failures=0
check() {  # check WHAT ACTUAL EXPECTED
  if [ "$2" == "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', expected '$3'"; failures=$((failures + 1)); fi
}
contains() {  # contains WHAT TEXT PART
  if [[ "$2" == *"$3"* ]]; then echo "ok: $1"; else echo "FAIL: $1: '$3' not in '$2'"; failures=$((failures + 1)); fi
}

# A fresh display on a number the server picks, with a window manager; the previous one from
# this function is stopped. Qt misreads the first window's place in a fresh X session, so
# checks of that want a session of their own. Optional: the screen's size (800x600 unless
# given) and the desktop's Xft.dpi (none unless given).
x_pids=()
fresh_display() {  # fresh_display [WIDTHxHEIGHT [XFT_DPI]]
  local size=${1:-800x600} dpi=${2:-}
  for pid in "${x_pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
  x_pids=($!)
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
  openbox >/dev/null 2>&1 &
  x_pids+=($!)
  pids+=("${x_pids[@]}")
  sleep 1
  # After the window manager connects: the server forgets resources when its last client leaves.
  if [ -n "$dpi" ]; then echo "Xft.dpi: $dpi" | xrdb -nocpp -merge; fi
}

# The id of the visible window titled NAME, once it shows (up to 10 s); empty if it never does.
wait_for_window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}

# "X,Y" of a window's top-left corner on the screen.
window_position() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x "," y}'
}

# Opens the menu whose title is at TITLE_X,TITLE_Y in the window of program PID and clicks the item
# at ITEM_X,ITEM_Y once the menu shows, after the pointer has rested on it as a hand's would.
menu_command() {  # menu_command PID TITLE_X TITLE_Y ITEM_X ITEM_Y
  xdotool mousemove "$2" "$3" click 1
  for _ in $(seq 100); do
    [ "$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.1
  done
  sleep 0.3
  xdotool mousemove "$4" "$5"
  sleep 0.3
  xdotool click 1
}

# How many windows of program PID are visible.
visible_windows() {  # visible_windows PID
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l
}

# Milliseconds on a steady clock, for how long something took.
now_ms() {
  echo $(($(cut -d' ' -f1 /proc/uptime | tr -d .) * 10))
}

# Two network namespaces, CLIENT and HOST, joined by a veth pair on 10.NET.0.0/30 (client .1,
# host .2); inside the client, the built-in shard's server name leads to the host. The caller
# deletes both namespaces and /etc/netns/CLIENT when done. Needs root.
shard_network() {  # shard_network CLIENT HOST NET
  ip netns add "$1" && ip netns add "$2" &&
    ip -n "$1" link add zc0 type veth peer name zh0 netns "$2" &&
    ip -n "$1" addr add "10.$3.0.1/30" dev zc0 && ip -n "$2" addr add "10.$3.0.2/30" dev zh0 &&
    ip -n "$1" link set lo up && ip -n "$1" link set zc0 up &&
    ip -n "$2" link set lo up && ip -n "$2" link set zh0 up || return 1
  mkdir -p "/etc/netns/$1"
  printf '127.0.0.1 localhost\n10.%s.0.2 yamato\n' "$3" >"/etc/netns/$1/hosts"
}
