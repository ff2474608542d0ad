#!/usr/bin/env bash
# Runs a Qt test program on an X server of its own with a window manager, a session bus and the
# accessibility bus, Qt's bridge to it on: what the program tells assistive technology reaches
# Qt's accessibility layer there, which the offscreen platform never turns on.
set -uo pipefail
program=${1:?usage: x11-qt-test.sh PATH/TO/TEST-PROGRAM [ARGUMENTS...]}
shift

source "$(dirname "$0")/../x11-session.sh"
need_tools Xvfb openbox dbus-daemon dbus-send setsid xprop
begin_session
trap "exit 1" TERM INT
fresh_display
start_buses
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
"$program" "$@" 2>&1 | tee "$work/cases.log"
status=${PIPESTATUS[0]}
# GoogleTest ends with status 0 when cases skipped themselves: said here, and shown as skipped.
if [ "$status" -eq 0 ] && grep -q '^\[  SKIPPED \] [0-9]* tests\?, listed below' "$work/cases.log"; then
  echo "SKIP: $(grep -c '^\[  SKIPPED \] [^0-9]' "$work/cases.log") of the cases skipped themselves"
  exit 77
fi
exit "$status"
