#!/usr/bin/env bash
# The release files of the commit checked out in SOURCE_DIR, written to OUT_DIR: the Debian
# package, the Windows zip, the source tarball and their SHA256SUMS. They are built from the
# committed files alone (git archive of HEAD, never the work tree), in Release builds without
# tests or benchmarks, and the same commit gives the same bytes whatever the folder, the time,
# the umask, the time zone or the locale of the build.
set -euo pipefail
source_dir=$(cd "${1:?usage: make-dist.sh SOURCE_DIR OUT_DIR}" && pwd)
out=${2:?usage: make-dist.sh SOURCE_DIR OUT_DIR}

# The files are made from a commit, so SOURCE_DIR must be the top of a git clone: an unpacked source
# tarball has no history, and one unpacked inside another clone would build that clone's commit.
if [ ! -e "$source_dir/.git" ] || ! git -C "$source_dir" rev-parse -q --verify HEAD >/dev/null 2>&1; then
  echo "make-dist.sh: the release files are built from a git clone's commit, and $source_dir is no git clone" \
    "with a commit (a source tarball has no history): run it in a clone of the repository" >&2
  exit 2
fi

# cpack gives the package's folders and its ar members the modes of the umask.
umask 022
# Every time written into a file is the last commit's: cpack and the MinGW linker read it.
SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

if [ -n "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ]; then
  echo "make-dist.sh: uncommitted changes are left out: the release is built from HEAD" >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git -C "$source_dir" archive --format=tar -o "$work/source.tar" HEAD
mkdir "$work/src"
tar -x -f "$work/source.tar" -C "$work/src"

# A compiler may write the build's folders into a binary (__FILE__, debug information); they all
# sit in $work, whose name differs from build to build, and are mapped away.
prefix_map="-ffile-prefix-map=$work/="
echo "make-dist.sh: building the Linux program"
cmake -S "$work/src" -B "$work/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DZENDREL_WITH_BENCH=OFF -DCMAKE_CXX_FLAGS="$prefix_map" >/dev/null
cmake --build "$work/linux"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/linux/CMakeCache.txt")
[ -n "$version" ] || { echo "make-dist.sh: no project version in the CMake cache" >&2; exit 1; }

echo "make-dist.sh: building the Windows program"
cmake -S "$work/src" --preset mingw-i686 -B "$work/win32" -DCMAKE_CXX_FLAGS="$prefix_map" >/dev/null
cmake --build "$work/win32"

mkdir "$work/dist"
echo "make-dist.sh: the Debian package"
(cd "$work/linux" && cpack -G DEB -B "$work/package" >"$work/cpack.log") ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=zendrel_${version}_amd64.deb
cp "$work/package/$deb" "$work/dist/"

echo "make-dist.sh: the Windows zip"
# Windows users read the texts in Notepad: CR LF. The licence is the one in the copyright file.
mkdir "$work/zip"
cp "$work/win32/zendrel.exe" "$work/zip/"
sed "s/@PROJECT_VERSION@/$version/; s/\$/\r/" "$work/src/packaging/README-windows.txt" >"$work/zip/README.txt"
{
  sed -n 's/^Copyright: /Copyright /p' "$work/src/packaging/copyright" | head -n 1
  echo
  awk 'BEGIN { RS = "" } /^License: MIT\n/ { print }' "$work/src/packaging/copyright" |
    tail -n +2 | sed 's/^ //; s/^\.$//'
} | sed 's/$/\r/' >"$work/zip/LICENSE.txt"
zip_name=zendrel-$version-win32.zip
(cd "$work/zip" && zip -q -X -9 "$work/dist/$zip_name" LICENSE.txt README.txt zendrel.exe)
# zip writes each file's time in the local time zone and its mode from the umask; this sets
# every member to the commit's time (in UTC) and to one mode, and sorts them by name.
strip-nondeterminism -T "$SOURCE_DATE_EPOCH" "$work/dist/$zip_name" >/dev/null

echo "make-dist.sh: the source tarball"
tarball=zendrel-$version.tar.gz
git -C "$source_dir" -c tar.umask=0022 archive --format=tar --prefix="zendrel-$version/" HEAD |
  gzip -9n >"$work/dist/$tarball"

(cd "$work/dist" && sha256sum "$deb" "$zip_name" "$tarball" >SHA256SUMS)

rm -rf "$out"
mkdir -p "$(dirname "$out")"
cp -r "$work/dist" "$out"
echo "make-dist.sh: $out"
ls -l "$out"
