#!/usr/bin/env bash
# Opens the clock on this display; without one, runs it on a virtual display for a few
# seconds and saves a picture of it.
set -euo pipefail
build_dir=${1:-build}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build_dir/zendrel"
fi

shot="$build_dir/zendrel.png"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
echo "No display: running the clock on a virtual X display for a few seconds."
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  "$1/zendrel" & clock=$!
  sleep 3
  "$1/zendrel_screenshot" "$2" 200 330 160 90
  kill -TERM $clock
  wait $clock
' _ "$build_dir" "$shot"
echo "Saved a picture of the clock: $shot"
