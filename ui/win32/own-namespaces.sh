#!/usr/bin/env bash
# Runs COMMAND in namespaces of its own: a network namespace with only loopback (up), and process
# numbers of its own, so whatever the run leaves behind (a hung Wine process) ends with it; run by
# anyone but root, or with --qemu, also a user namespace (root in it, no privilege outside) and a
# mount namespace with its own /proc. With --qemu ROOT (a folder holding usr/bin/qemu-i386 and its
# binfmt_misc entry, as Debian's qemu-user lays them out) a binfmt_misc of its own hands every
# i386 program to ROOT's qemu-i386; the machine's own is not changed. Exits with COMMAND's status,
# or 1 when the namespaces cannot be set up (`own-namespaces.sh true` tells whether they can).
set -euo pipefail
usage="usage: own-namespaces.sh [--qemu ROOT] COMMAND..."
qemu=""
if [ "${1:-}" = --qemu ]; then
  qemu=$(cd "${2:?$usage}" && pwd)
  shift 2
fi
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }

if [ "${ZENDREL_OWN_NAMESPACES:-}" != "$$" ]; then
  # Outside: the same script again, inside; its process number there is 1, which tells it so.
  # --kill-child: if unshare is ended (a test's time-out), the namespace's first process ends too,
  # and everything in the namespace with it.
  # Root needs neither a user nor a mount namespace for a network and process numbers of its own,
  # and in a chroot (a clean root) can make neither; a binfmt_misc of its own needs both, or the
  # machine's would be the one changed.
  user=(--user --map-root-user --mount --mount-proc)
  [ "$(id -u)" -ne 0 ] || [ -n "$qemu" ] || user=()
  exec env ZENDREL_OWN_NAMESPACES=1 unshare "${user[@]}" --net --pid --fork --kill-child \
    bash "$0" ${qemu:+--qemu "$qemu"} "$@"
fi
unset ZENDREL_OWN_NAMESPACES
if [ -n "$qemu" ]; then
  { mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
    sed "s|:/usr/libexec/qemu-binfmt/|:$qemu/usr/libexec/qemu-binfmt/|" "$qemu/usr/share/qemu/binfmt.d/qemu-i386.conf" \
      >/proc/sys/fs/binfmt_misc/register; } ||
    { echo "FAIL: qemu-i386 could not be registered in the namespace's own binfmt_misc"; exit 1; }
fi
ip link set lo up
exec "$@"
