#!/usr/bin/env bash
# ./build.sh dist where there is no commit to build from: in the unpacked source tarball, and in
# one unpacked inside another clone (whose commit it must not take). One line that says why,
# status 2, and no dist/ folder.
set -uo pipefail
source_dir=$(cd "${1:?usage: test-dist-outside-git.sh SOURCE_DIR}" && pwd)
command -v git >/dev/null || { echo "SKIP: git is not installed"; exit 77; }
git -C "$source_dir" rev-parse -q --verify HEAD >/dev/null || { echo "SKIP: $source_dir is no git clone"; exit 77; }
source "$(dirname "$0")/../tests/check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tarball's tree: the committed files alone, as make-dist.sh packs them.
unpack() {  # unpack FOLDER
  mkdir -p "$1" && git -C "$source_dir" archive HEAD | tar -x -C "$1"
}
unpack "$work/tarball"
git init -q "$work/other" && git -C "$work/other" -c user.name=t -c user.email=t@t.invalid commit -q --allow-empty -m other
unpack "$work/other/zendrel"

for tree in "$work/tarball" "$work/other/zendrel"; do
  for command in "./build.sh dist" "bash packaging/make-dist.sh . dist"; do
    (cd "$tree" && $command) >"$work/stdout" 2>"$work/stderr" </dev/null
    status=$?
    what="$command in ${tree#"$work"/}"
    check "$what: exit status" "$status" "2"
    check "$what: one line on standard error" "$(wc -l <"$work/stderr")" "1"
    contains "$what: says it builds from a git clone's commit" "$(cat "$work/stderr")" \
      "from a git clone's commit"
    [[ "$command" == ./build.sh* ]] && contains "$what: names the folder" "$(cat "$work/stderr")" "$tree is no git clone"
    check "$what: no dist folder" "$(ls -d "$tree/dist" 2>/dev/null)" ""
  done
done

echo "$failures failed"
[ "$failures" -eq 0 ]
