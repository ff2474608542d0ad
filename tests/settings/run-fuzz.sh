#!/usr/bin/env bash
# Builds the key list fuzzer with clang and its sanitizers and runs it for a bounded time; any
# finding fails. Usage: run-fuzz.sh SOURCE_DIR BUILD_DIR [SECONDS]. Exits 77 (skipped) without clang.
set -euo pipefail
src=$1
out=$2
seconds=${3:-30}
skipped=77

if ! command -v clang++ >/dev/null; then
    echo "skipped: clang++ not found (Debian packages clang and libclang-rt-14-dev)"
    exit $skipped
fi
if [ ! -e "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" ]; then
    echo "skipped: clang's libFuzzer runtime not found (Debian package libclang-rt-14-dev)"
    exit $skipped
fi

mkdir -p "$out/fuzz-corpus"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$src" \
    "$src/tests/settings/KeyListFuzzer.cpp" "$src/settings/DInifile.cpp" "$src/settings/DInifilePosix.cpp" -o "$out/keylist_fuzzer"

# The fuzzer rewrites its file on every run: keep it in memory where there is a tmpfs.
work=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/zendrel-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
# libFuzzer's own failure code is 77, the code that marks this test skipped: findings exit 1.
ZENDREL_FUZZ_DIR=$work "$out/keylist_fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -error_exitcode=1 -timeout_exitcode=1 \
    -dict="$src/tests/settings/keylist.dict" -artifact_prefix="$out/keylist-fuzz-" \
    "$out/fuzz-corpus" "$src/tests/settings/fuzz-seeds"
