#!/usr/bin/env bash
# Reads the resources back from the built zendrel.exe: the manifest (per-monitor v2 DPI awareness
# with the fallbacks older Windows reads, Common Controls 6, Windows 7 to 11), the icon in every
# size, and the version record carrying the project's version.
# usage: check-resources.sh ZENDREL_EXE PROJECT_VERSION WINDRES
set -uo pipefail
exe=${1:?usage: check-resources.sh ZENDREL_EXE PROJECT_VERSION WINDRES} version=${2:?} windres=${3:?}
for tool in wrestool icotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool (icoutils) is not installed"; exit 77; }
done
source "$(dirname "$0")/../check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The manifest, as the loader reads it (resource 24, number 1).
manifest=$(wrestool -x --raw --type=24 --name=1 "$exe" | tr -s ' \n' '  ')
has() { grep -qF -- "$1" <<<"$manifest" && echo yes || echo no; }
check "the manifest: per-monitor v2, else per-monitor" \
  "$(has '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>')" yes
check "the manifest: per-monitor for Windows 8.1, system DPI before" \
  "$(has '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>')" yes
check "the manifest: Common Controls 6" \
  "$(has 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"')" yes
check "the manifest: Windows 7 among the supported systems" "$(has '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}')" yes
check "the manifest: Windows 10 and 11 among the supported systems" "$(has '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}')" yes

# The icon group Explorer and the window use, with the sizes it holds.
wrestool -x --type=group_icon --name=1 "$exe" -o "$work/icon.ico"
check "the icon's sizes" "$(icotool -l "$work/icon.ico" 2>/dev/null | sed -n 's/.*--width=\([0-9]*\) --height=\1 .*/\1/p' | sort -n | tr '\n' ' ')" \
  "16 24 32 48 256 "

# The version record as windres reads it.
rc=$("$windres" -i "$exe" -O rc 2>/dev/null)
value() { sed -n "s/^ *VALUE \"$1\", \"\(.*\)\"$/\1/p" <<<"$rc"; }
IFS=. read -r major minor patch <<<"$version"
check "the file version number" "$(sed -n 's/^ *FILEVERSION //p' <<<"$rc")" "$major, $minor, $patch, 0"
check "the product version number" "$(sed -n 's/^ *PRODUCTVERSION //p' <<<"$rc")" "$major, $minor, $patch, 0"
check "FileVersion" "$(value FileVersion)" "$version"
check "ProductVersion" "$(value ProductVersion)" "$version"
check "ProductName" "$(value ProductName)" "Zendrel"
check "OriginalFilename" "$(value OriginalFilename)" "zendrel.exe"
check "FileDescription is given" "$([ -n "$(value FileDescription)" ] && echo yes)" yes
check "LegalCopyright is given" "$(value LegalCopyright | grep -c 'Copyright 20[0-9][0-9] ')" 1
[ "$failures" -eq 0 ]
