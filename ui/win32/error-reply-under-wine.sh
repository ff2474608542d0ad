#!/usr/bin/env bash
# The echo test's ICMP error-reply cases under WINE, in a network of this run's own: a host,
# 127.0.0.2, that answers every echo with "host unreachable" (tests/win32/icmp-error-responder.py),
# the kernel's own echo replies off meanwhile. Its Wine server (WINEPREFIX's) must run in that
# network too, since icmp.dll's echoes go out from the server's driver process: with --own-wine
# this script starts it (making the prefix when new) and ends it; without, one already runs here.
# The test's output goes to FOLDER/error-reply.txt and is shown when it fails. Exits with the
# test's status, 1 when Wine or the responder does not start, 2 where the network is not one of
# its own (run it through own-namespaces.sh): it never turns off the machine's echo replies.
set -euo pipefail
usage="usage: error-reply-under-wine.sh [--own-wine] SOURCE_DIR ECHO_TEST_EXE WINE FOLDER"
own_wine=no
if [ "${1:-}" = --own-wine ]; then
  own_wine=yes
  shift
fi
source_dir=${1:?$usage} echo_test=${2:?$usage} wine=${3:?$usage}
folder=$(mkdir -p "${4:?$usage}" && cd "$4" && pwd)
: "${WINEPREFIX:?error-reply-under-wine.sh: WINEPREFIX is not set}"

if ip -o link show | awk -F': ' '$2 != "lo" {found = 1} END {exit !found}'; then
  echo "error-reply-under-wine.sh: this network has more than loopback; run it in one of its own" >&2
  exit 2
fi
if [ "$own_wine" = yes ]; then
  # No display: nothing of this Wine shows on the caller's.
  unset DISPLAY
  # Makes the prefix when new, and in any case starts its services, the network driver among them.
  timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed for $WINEPREFIX"; exit 1; }
fi

echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all
rm -f "$folder/responder-ready"
python3 "$source_dir/tests/win32/icmp-error-responder.py" 127.0.0.2 "$folder/responder-ready" &
responder=$!
finish() {
  kill "$responder" 2>/dev/null
  wait "$responder" 2>/dev/null || true  # ended by the kill above
  echo 0 >/proc/sys/net/ipv4/icmp_echo_ignore_all
  # A Wine server that is killed, not ended, may leave its registry unsaved: the prefix's next
  # server then starts without its services.
  if [ "$own_wine" = yes ]; then
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
  fi
}
trap finish EXIT
for _ in $(seq 300); do [ -e "$folder/responder-ready" ] && break; sleep 0.1; done
if [ ! -e "$folder/responder-ready" ]; then
  echo "the ICMP error responder did not start"
  exit 1
fi
status=0
ZENDREL_ICMP_ERROR_HOST=127.0.0.2 timeout 150 "$wine" "$echo_test" --gtest_filter='WindowsEchoErrorReply.*' \
  >"$folder/error-reply.txt" 2>&1 || status=$?
# A filter that matched nothing, or a case that skipped itself, passes too: one case must have run.
if [ "$status" -eq 0 ] && ! grep -q '^\[  PASSED  \] 1 test\.' "$folder/error-reply.txt"; then
  echo "no error-reply case ran"
  status=1
fi
[ "$status" -eq 0 ] || tr -d '\r' <"$folder/error-reply.txt"
exit "$status"
