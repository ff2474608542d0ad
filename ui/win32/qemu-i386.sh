#!/usr/bin/env bash
# Provides qemu-i386 for machines whose kernel cannot run 32-bit code: qemu-user from Debian 12's
# backports (Debian 12's own qemu is far too slow for Wine), fetched once with apt through a private
# list of sources and unpacked into FOLDER/qemu, so the system's apt setup and binfmt_misc stay as
# they are. Prints that folder (usr/bin/qemu-i386 and its binfmt_misc entry are inside) and exits 0,
# or prints why it could not be had and exits 1.
set -euo pipefail
folder=$(mkdir -p "${1:?usage: qemu-i386.sh FOLDER}" && cd "$1" && pwd)
qemu="$folder/qemu" apt="$folder/apt"

if [ -x "$qemu/usr/bin/qemu-i386" ]; then
  echo "$qemu"
  exit 0
fi
rm -rf "$apt" "$qemu"
mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$qemu"
# The same Debian mirror the system's apt uses for bookworm.
mirror=$(apt-cache policy 2>/dev/null | awk '$3 == "bookworm/main" {print $2; exit}' || true)
if [ -z "$mirror" ]; then
  echo "qemu-user could not be fetched from bookworm-backports (no Debian 12 (bookworm) source in the system's apt configuration)"
  exit 1
fi
echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm-backports main" \
  >"$apt/sources.list"
options=(-q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
         -o Dir::State::Lists="$apt/lists" -o Dir::State::status=/dev/null -o Dir::Cache="$apt"
         -o Dir::Cache::archives="$apt/archives" -o APT::Architectures="$(dpkg --print-architecture)")
status=0
(cd "$apt" && apt-get "${options[@]}" update && apt-get "${options[@]}" download qemu-user) >"$apt/log" 2>&1 &&
  dpkg-deb --fsys-tarfile "$apt"/qemu-user_*.deb | tar -x -C "$qemu" ./usr/bin/qemu-i386 \
    ./usr/libexec/qemu-binfmt/i386-binfmt-P ./usr/share/qemu/binfmt.d/qemu-i386.conf || status=$?
rm -f "$apt"/qemu-user_*.deb
if [ "$status" -ne 0 ]; then
  # A half-unpacked folder would pass for a fetched one next time.
  rm -rf "$qemu"
  echo "qemu-user could not be fetched from bookworm-backports ($(tail -n 1 "$apt/log" 2>/dev/null))"
  exit 1
fi
echo "$qemu"
