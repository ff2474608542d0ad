#!/usr/bin/env bash
# The release files the same bytes from every build: ./build.sh dist in two clones of SOURCE_DIR's
# HEAD at different paths, at least a minute apart, with different umasks, time zones and locales,
# and an uncommitted change in the second that must not reach its files. Then the files are
# compared byte for byte, SHA256SUMS checked, the zip's contents, the tarball's top folder and
# files, the package with lintian, and the version everywhere (check-version.sh).
# Exit 0 when all passed, 77 when a tool is missing, 1 otherwise.
set -uo pipefail
usage="usage: test-dist.sh SOURCE_DIR VERSION"
source_dir=$(cd "${1:?$usage}" && pwd)
version=${2:?$usage}

skip() { echo "SKIP: $*"; exit 77; }
for tool in git cmake ninja cpack dpkg-deb dpkg-shlibdeps zip unzip strip-nondeterminism lintian file \
            i686-w64-mingw32-g++-posix i686-w64-mingw32-windres; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
commit=$(git -C "$source_dir" rev-parse HEAD 2>/dev/null) || skip "$source_dir is no git clone"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../tests/check.sh"

first=$work/one/zendrel
second=$work/the-second/build/of/zendrel-$version
for clone in "$first" "$second"; do
  git clone -q --no-checkout "$source_dir" "$clone" && git -C "$clone" checkout -q --detach "$commit" ||
    { echo "FAIL: git clone $source_dir $clone"; exit 1; }
done
# Work-tree changes that a build from the committed files never sees.
some_source=$(cd "$second" && ls clock/*.cpp | head -n 1)
echo '#error an uncommitted change was built' >>"$second/$some_source"
echo 'An uncommitted line.' >>"$second/README.md"

build() {  # build CLONE UMASK TZ LOCALE
  local started=$SECONDS
  (cd "$1" && umask "$2" && TZ=$3 LC_ALL=$4 LANG=$4 ./build.sh dist) >"$1.log" 2>&1 ||
    { echo "FAIL: ./build.sh dist in $1"; tail -n 30 "$1.log"; exit 1; }
  echo "ok: ./build.sh dist in $1 (umask $2, TZ=$3, LC_ALL=$4) took $((SECONDS - started)) s"
}
first_start=$(date +%s)
build "$first" 022 UTC C.UTF-8
while [ $(($(date +%s) - first_start)) -lt 61 ]; do sleep 1; done
echo "ok: the second build starts $(($(date +%s) - first_start)) s after the first"
build "$second" 077 Pacific/Kiritimati POSIX

one=$first/dist
two=$second/dist
expected=$(printf '%s\n' SHA256SUMS "zendrel-$version-win32.zip" "zendrel-$version.tar.gz" \
  "zendrel_${version}_amd64.deb")
check "the first build's files" "$(ls "$one")" "$expected"
check "the second build's files" "$(ls "$two")" "$expected"
for file in $expected; do
  if cmp "$one/$file" "$two/$file"; then
    echo "ok: $file is the same in both builds"
  else
    echo "FAIL: $file differs between the builds"
    failures=$((failures + 1))
    command -v diffoscope >/dev/null && diffoscope --no-progress "$one/$file" "$two/$file" | head -n 60
  fi
done

check "SHA256SUMS holds the three files" "$(awk '{ print $2 }' "$one/SHA256SUMS" | sort)" \
  "$(grep -v SHA256SUMS <<<"$expected")"
sums=$(cd "$one" && sha256sum --strict -c SHA256SUMS 2>&1)
check "sha256sum -c SHA256SUMS" "$?" "0"
echo "$sums" | sed 's/^/  /'

zip=$one/zendrel-$version-win32.zip
check "the zip's contents, sorted" "$(unzip -Z1 "$zip" | tr '\n' ' ')" "LICENSE.txt README.txt zendrel.exe "
unzip -q "$zip" -d "$work/zip"
# What file says of a Windows program, as the facts it names: the format (PE32, not the 64-bit
# PE32+), the subsystem and the processor. Each release words them its own way.
pe_facts() {  # pe_facts "$(file -b PROGRAM)"
  local facts=()
  [[ $1 == "PE32 executable "* ]] && facts+=(PE32)
  [[ $1 == *"(GUI)"* ]] && facts+=(GUI)
  [[ $1 == *"Intel 80386"* || $1 == *"Intel i386"* ]] && facts+=(i386)
  echo "${facts[*]}"
}
while IFS='|' read -r words facts; do
  check "file's words '$words' read as '$facts'" "$(pe_facts "$words")" "$facts"
done <<'WORDINGS'
PE32 executable (GUI) Intel 80386, for MS Windows|PE32 GUI i386
PE32 executable for MS Windows 4.00 (GUI), Intel i386|PE32 GUI i386
PE32 executable (console) Intel 80386, for MS Windows|PE32 i386
PE32+ executable for MS Windows 5.02 (GUI), x86-64|GUI
WORDINGS
exe_words=$(file -b "$work/zip/zendrel.exe")
check "the zip's program is a 32-bit Windows program with a window ($exe_words)" "$(pe_facts "$exe_words")" \
  "PE32 GUI i386"
for text in README.txt LICENSE.txt; do
  check "every line of $text ends in CR LF" "$(grep -c $'[^\r]$\|^$' "$work/zip/$text")" "0"
done
readme=$(tr -d '\r' <"$work/zip/README.txt")
for topic in "zendrel.ini beside zendrel.exe" "shell:startup" "MIT licence"; do
  check "README.txt tells of '$topic'" "$(grep -c "$topic" <<<"$readme")" "1"
done
check "LICENSE.txt is the MIT licence" "$(tr -d '\r' <"$work/zip/LICENSE.txt" | sed -n 3p)" \
  "Permission is hereby granted, free of charge, to any person obtaining a"

tarball=$one/zendrel-$version.tar.gz
check "the tarball's top folder" "$(tar -tzf "$tarball" | cut -d/ -f1 | sort -u)" "zendrel-$version"
check "the tarball holds the commit's files" "$(tar -tzf "$tarball" | grep -v '/$' | sed 's|^[^/]*/||' | sort)" \
  "$(git -C "$source_dir" ls-tree -r --name-only "$commit" | sort)"

lintian --pedantic --display-info "$one/zendrel_${version}_amd64.deb" >"$work/lintian.log" 2>/dev/null
sed 's/^/  lintian: /' "$work/lintian.log"
check "lintian finds no error or warning in the package" "$(grep -c '^[EW]:' "$work/lintian.log")" "0"

bash "$(dirname "$0")/check-version.sh" "$version" "$source_dir" "$one" || failures=$((failures + 1))

echo "$failures failed"
[ "$failures" -eq 0 ]
