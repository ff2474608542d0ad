#!/usr/bin/env bash
# Builds one libFuzzer target with clang and its sanitizers and runs it for a bounded time; any
# finding fails. Usage: run-fuzz.sh SOURCE_DIR BUILD_DIR SECONDS NAME SEED_DIR FILE...
# where the FILEs, relative to SOURCE_DIR, are the target's sources and, ending in .dict, its
# dictionary. Exits 77 (skipped) without clang 19 (both releases we build on have it).
set -euo pipefail
src=$1
out=$2
seconds=$3
name=$4
seeds=$5
shift 5
skipped=77

clang=clang++-19
if ! command -v $clang >/dev/null; then
    echo "SKIP: $clang not found (Debian packages clang-19 and libclang-rt-19-dev)"
    exit $skipped
fi
if [ ! -e "$($clang -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" ]; then
    echo "SKIP: clang's libFuzzer runtime not found (Debian package libclang-rt-19-dev)"
    exit $skipped
fi

sources=()
options=()
for file in "$@"; do
    case "$file" in
        *.dict) options+=(-dict="$src/$file") ;;
        *) sources+=("$src/$file") ;;
    esac
done

# A fuzzer takes every cycle it gets for its fixed time; niced, it leaves them first to the tests
# running beside it that must answer within a second.
renice -n 10 $$ >/dev/null 2>&1 || true

mkdir -p "$out/$name-corpus"
$clang -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$src" \
    "${sources[@]}" -o "$out/${name}_fuzzer"

# A target that writes files does it in memory where there is a tmpfs.
work=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/zendrel-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
# libFuzzer's own failure code is 77, the code that marks this test skipped: findings exit 1.
ZENDREL_FUZZ_DIR=$work "$out/${name}_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -error_exitcode=1 -timeout_exitcode=1 "${options[@]}" -artifact_prefix="$out/$name-fuzz-" \
    "$out/$name-corpus" "$src/$seeds"
