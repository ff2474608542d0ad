#!/usr/bin/env bash
# One version everywhere: the CMake project's VERSION against the changelog's latest entry, the
# metainfo's latest release and the man page's header in SOURCE_DIR, and, given DIST_DIR, against
# the release files: their names, the package's Version, the packaged program's --version and
# About box, the Windows program's About box and version record, and the Windows README.
# Exit 0 when all agree, 1 otherwise.
set -uo pipefail
usage="usage: check-version.sh VERSION SOURCE_DIR [DIST_DIR]"
version=${1:?$usage}
source_dir=${2:?$usage}
dist=${3:-}

source "$(dirname "$0")/../tests/check.sh"

check "the changelog's latest entry" "$(sed -n '1s/^zendrel (\([^)]*\)).*/\1/p' "$source_dir/packaging/changelog")" \
  "$version"
check "the metainfo's latest release" \
  "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$source_dir/packaging/invalid.zendrel.Zendrel.metainfo.xml" |
    head -n 1)" "$version"
check "the man page's header" "$(sed -n 's/^\.TH .* "zendrel \([^"]*\)".*/\1/p' "$source_dir/packaging/zendrel.1")" \
  "$version"

if [ -n "$dist" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  deb=$dist/zendrel_${version}_amd64.deb
  zip=$dist/zendrel-$version-win32.zip
  for file in "$deb" "$zip" "$dist/zendrel-$version.tar.gz"; do
    check "a release file named for the version" "$(ls "$file" 2>/dev/null)" "$file"
  done
  about="Zendrel $version, a world clock"

  check "the package's Version" "$(dpkg-deb -f "$deb" Version 2>&1)" "$version"
  dpkg-deb -x "$deb" "$work/deb"
  check "the packaged program's --version" \
    "$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/deb/usr/bin/zendrel" --version 2>&1)" "zendrel $version"
  check "the packaged program's About box" "$(grep -ac "$about" "$work/deb/usr/bin/zendrel")" 1

  unzip -q "$zip" -d "$work/zip"
  check "the Windows program's About box" "$(grep -ac "$about" "$work/zip/zendrel.exe")" 1
  check "the Windows README" "$(tr -d '\r' <"$work/zip/README.txt" | sed -n 's/^Version //p')" "$version"
  # The version record as windres reads it back: the numbers Explorer sorts by, which have four
  # parts, and the texts its Details tab shows.
  record=$(i686-w64-mingw32-windres -i "$work/zip/zendrel.exe" -O rc 2>&1)
  four=$version
  while [ "$(tr -cd . <<<"$four" | wc -c)" -lt 3 ]; do four=$four.0; done
  for field in FILEVERSION PRODUCTVERSION; do
    check "the Windows program's version record, $field" "$(sed -n "s/^ *$field //p" <<<"$record")" "${four//./, }"
  done
  for field in FileVersion ProductVersion; do
    check "the Windows program's version record, $field" \
      "$(sed -n "s/^ *VALUE \"$field\", \"\(.*\)\"\$/\1/p" <<<"$record")" "$version"
  done
  grep -q VERSIONINFO <<<"$record" || echo "  windres: $record"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
