#!/usr/bin/env bash
# The program started where no window can open: one line on standard error that names what is
# missing, status 1, and nothing written; never Qt's abort (status 134). The X display that does
# not open is made so inside namespaces of the test's own, where no one's X server is seen.
set -uo pipefail
program=${1:?usage: no-display-test.sh PATH/TO/zendrel}
source "$(dirname "$0")/../check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy in a folder of its own: a settings file it wrote would show there.
cp "$program" "$work/zendrel"
mkdir -m 700 "$work/runtime"

# Runs the copy under the prefix command, if any, with none of the desktop's display variables
# but those given, and the arguments given.
prefix=()
run() {  # run [VAR=VALUE...] [-- ARGUMENT...]
  local variables=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do variables+=("$1"); shift; done
  [ "${1:-}" = -- ] && shift
  local command=(env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime"
    "${variables[@]}" "${prefix[@]}" "$work/zendrel" "$@")
  # Run in the background (run ... &), the subshell becomes the program, so that $! is the
  # program's own: a stop signal sent there reaches it, not only the shell that started it.
  if [ "$BASH_SUBSHELL" -gt 0 ]; then exec "${command[@]}" >"$work/stdout" 2>"$work/stderr" </dev/null; fi
  "${command[@]}" >"$work/stdout" 2>"$work/stderr" </dev/null
}
expect() {  # expect WHAT STATUS LINE
  check "$1: exit status" "$2" "1"
  check "$1: one line on standard error" "$(cat "$work/stderr")" "$3"
  check "$1: nothing on standard output" "$(cat "$work/stdout")" ""
  check "$1: no settings written" "$(ls "$work" | tr '\n' ' ')" "runtime stderr stdout zendrel "
}

run
expect "no display named" "$?" \
  "zendrel: no display: DISPLAY and WAYLAND_DISPLAY are unset; start zendrel in a desktop session, or set DISPLAY to a running X server"

run WAYLAND_DISPLAY=wayland-zendrel-test
expect "a Wayland display nobody serves" "$?" \
  "zendrel: no display: cannot reach the Wayland display \"wayland-zendrel-test\" named by WAYLAND_DISPLAY (is its compositor running?), and DISPLAY is unset"

# The user's platform is Qt's to judge: offscreen needs no display, and the program starts.
run QT_QPA_PLATFORM=offscreen &
started=$!
# A start that failed would have ended it by then.
sleep 2
check "with the user's platform offscreen the program runs" "$(kill -0 "$started" 2>/dev/null && echo running)" "running"
kill -TERM "$started" 2>/dev/null
wait "$started"
check "with the user's platform offscreen the program ends cleanly on a stop signal" "$?" "0"
rm -f "$work/zendrel.ini" "$work/zendrel.ini.lock"

# A network namespace hides every abstract X socket, a mount namespace the socket folder: there no
# X display opens, whatever its number.
prefix=(unshare --net --mount sh -c 'if [ -d /tmp/.X11-unix ]; then mount -t tmpfs tmpfs /tmp/.X11-unix || exit 97; fi; exec "$@"' hidden)
[ "$(id -u)" -eq 0 ] || prefix=(unshare --user --map-root-user "${prefix[@]:1}")
if "${prefix[@]}" true 2>/dev/null; then
  x_line="zendrel: no display: cannot open the X display \":0\" named by DISPLAY (is its X server running, and may you use it?), and WAYLAND_DISPLAY is unset"
  run DISPLAY=:0
  expect "an X display that does not open" "$?" "$x_line"
  # Qt's own -display option stands for DISPLAY.
  run -- -display :0
  expect "an X display given with -display that does not open" "$?" "$x_line"
  run DISPLAY=:0 WAYLAND_DISPLAY=wayland-zendrel-test
  expect "neither display answers" "$?" \
    "zendrel: no display: cannot open the X display \":0\" named by DISPLAY, nor the Wayland display \"wayland-zendrel-test\" named by WAYLAND_DISPLAY"
else
  skip_part "the X display that does not open (no private namespaces here: unshare failed)"
fi

end_test
