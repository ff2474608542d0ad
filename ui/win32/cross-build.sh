#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 from the CMake preset of ARCH (mingw-i686 or
# mingw-x86_64, where the cross-build settings are kept) into FOLDER. With WINE, the core tests as
# well, which CTest in FOLDER then runs through that Wine. Exits 0 once built, 1 otherwise.
set -euo pipefail
usage="usage: cross-build.sh SOURCE_DIR FOLDER i686|x86_64 [WINE]"
source_dir=${1:?$usage} folder=${2:?$usage} arch=${3:?$usage} wine=${4:-}
case "$arch" in
  i686 | x86_64) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
tests=(-DBUILD_TESTING=OFF)
[ -z "$wine" ] || tests=(-DBUILD_TESTING=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$wine")
cmake -S "$source_dir" --preset "mingw-$arch" -B "$folder" "${tests[@]}" >/dev/null
cmake --build "$folder"
