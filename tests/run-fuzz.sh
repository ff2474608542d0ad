#!/usr/bin/env bash
# The fuzz tests. Builds the libFuzzer targets with the fuzz preset (clang 19, its sanitizers) into
# FUZZ_BUILD_DIR, or runs one of them for a bounded time, where any finding fails:
#   run-fuzz.sh build SOURCE_DIR FUZZ_BUILD_DIR
#   run-fuzz.sh run FUZZER SECONDS OUT_DIR SEED_DIR [DICTIONARY]
# OUT_DIR keeps the fuzzer's corpus from run to run and any input that failed. Exits 77 (skipped)
# without clang 19 or its libFuzzer runtime (both releases we build on have them).
set -euo pipefail
skipped=77

usage="usage: run-fuzz.sh build SOURCE_DIR FUZZ_BUILD_DIR | run-fuzz.sh run FUZZER SECONDS OUT_DIR SEED_DIR [DICTIONARY]"
case "${1:-}" in
    build) [ $# -eq 3 ] || { echo "$usage" >&2; exit 2; } ;;
    run) [ $# -eq 5 ] || [ $# -eq 6 ] || { echo "$usage" >&2; exit 2; } ;;
    *) echo "$usage" >&2; exit 2 ;;
esac

clang=clang++-19
if ! command -v $clang >/dev/null; then
    echo "SKIP: $clang not found (Debian packages clang-19 and libclang-rt-19-dev)"
    exit $skipped
fi
if [ ! -e "$($clang -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a" ]; then
    echo "SKIP: clang's libFuzzer runtime not found (Debian package libclang-rt-19-dev)"
    exit $skipped
fi

# A fuzzer takes every cycle it gets for its fixed time, and the build every core; niced, they leave
# them first to the tests running beside them that must answer within a second.
renice -n 10 $$ >/dev/null 2>&1 || true

case "$1" in
build)
    src=$2
    out=$3
    # A few compile jobs: the sanitized compiles share the machine with the running tests.
    cmake -S "$src" --preset fuzz -B "$out" >/dev/null
    cmake --build "$out" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-4}"
    ;;
run)
    fuzzer=$2
    seconds=$3
    out=$4
    seeds=$5
    options=()
    [ -z "${6:-}" ] || options+=(-dict="$6")
    mkdir -p "$out/corpus"
    # A target that writes files does it in memory where there is a tmpfs.
    work=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/zendrel-fuzz-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    # libFuzzer's own failure code is 77, the code that marks this test skipped: findings exit 1.
    ZENDREL_FUZZ_DIR=$work "$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -error_exitcode=1 -timeout_exitcode=1 "${options[@]}" -artifact_prefix="$out/" "$out/corpus" "$seeds"
    ;;
esac
