#!/usr/bin/env bash
# Makes packaging/zendrel.ico, the Windows program's icon, from zendrel.svg: 16, 24, 32 and 48 px as
# bitmaps and 256 px as PNG, the sizes Windows picks from at every scale. Run it after changing
# the drawing; needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 256; do
  rsvg-convert -w "$size" -h "$size" "$here/zendrel.svg" -o "$work/$size.png"
done
icotool -c -o "$here/zendrel.ico" "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" -r "$work/256.png"
