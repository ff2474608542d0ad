#!/usr/bin/env bash
# The package's postinst with stand-ins for setcap and dpkg-divert: configure gives the program its
# capability; where setcap fails (a file system without extended attributes) it says so and the
# install still succeeds; other actions touch nothing.
set -uo pipefail
postinst=$(cd "$(dirname "$0")" && pwd)/postinst
source "$(dirname "$0")/../tests/check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-ins write down how they were called; setcap fails when told to.
cat >"$work/bin/setcap" <<'STUB'
#!/bin/sh
echo "setcap $*" >>"$CALLS"
[ -z "$SETCAP_FAILS" ] || { echo "Failed to set capabilities on file '$2' (Operation not supported)" >&2; exit 1; }
STUB
cat >"$work/bin/dpkg-divert" <<'STUB'
#!/bin/sh
echo "$2"
STUB
chmod +x "$work/bin/"*

while IFS='|' read -r what action fails calls message; do
  rm -f "$work/calls"
  CALLS=$work/calls SETCAP_FAILS=$fails PATH="$work/bin:$PATH" sh "$postinst" "$action" 2>"$work/stderr"
  check "$what: exit status" "$?" "0"
  check "$what: setcap called" "$(cat "$work/calls" 2>/dev/null)" "$calls"
  if [ -n "$message" ]; then
    contains "$what: says so on standard error" "$(cat "$work/stderr")" "$message"
  else
    check "$what: nothing on standard error" "$(cat "$work/stderr")" ""
  fi
done <<CASES
configure|configure||setcap cap_net_raw+ep /usr/bin/zendrel|
no extended attributes|configure|yes|setcap cap_net_raw+ep /usr/bin/zendrel|zendrel: could not give /usr/bin/zendrel cap_net_raw
an upgrade undone|abort-upgrade|||
CASES

echo "$failures failed"
[ "$failures" -eq 0 ]
