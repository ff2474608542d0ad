#!/usr/bin/env bash
# Builds Zendrel and runs it (./build.sh run), its tests (./build.sh test) or its benchmarks
# (./build.sh bench), or builds the Windows program build-win32/zendrel.exe (./build.sh windows),
# or writes the release files of the last commit to dist/ (./build.sh dist).
# Installs the Debian packages it needs when run as root.
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-run}
build_dir=${BUILD_DIR:-build}

# The package names differ between the releases we build on; the rest of the lists is common.
release=$( . /etc/os-release 2>/dev/null && echo "${ID:-}-${VERSION_CODENAME:-}" )
case "$release" in
  debian-bookworm | debian-trixie) ;;
  *) echo "build.sh: '${release}' is not Debian 12 or 13; trying Debian 13's package names" >&2 ;;
esac
# Both releases have LLVM 19: its clang-format is the layout check's, its clang and runtime the fuzzers'.
llvm=19

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev libxcb1-dev
          libxcb-randr0-dev libcap-dev libsm-dev fonts-horai-umefont xvfb xauth)
case "$mode" in
  # Real-X, Wayland, session-bus and network tests, the accessibility bus, a screen reader's
  # client library, a screen reader (Orca) with speech-dispatcher's dummy output, the fuzzer, the
  # package test and its checkers (lintian, appstreamcli, hardening-check, man), the layout check
  # (clang-format), and the Windows build with 32-bit Wine to test it (64-bit as well, for machines
  # that can run 32-bit code neither natively nor through qemu-i386) and icoutils to read its icon
  # back; setcap for the privileged start; the release files' test (zip, strip-nondeterminism).
  test) packages+=(openbox xdotool x11-utils x11-xserver-utils x11-apps imagemagick weston xwayland qt6-wayland
                   faketime iproute2 iputils-ping libcap2-bin clang-$llvm libclang-rt-$llvm-dev dbus-daemon dbus-bin dbus-x11
                   at-spi2-core python3-pyatspi orca speech-dispatcher
                   dpkg-dev file icoutils desktop-file-utils lintian appstream devscripts man-db groff-base clang-format-$llvm
                   g++-mingw-w64-i686 wine wine32 g++-mingw-w64-x86-64 wine64
                   git zip unzip strip-nondeterminism) ;;
  # xclock and a GTK 3 window are the footprint's peers.
  bench) packages+=(openbox xdotool x11-utils iproute2 iputils-ping valgrind x11-apps libgtk-3-dev) ;;
  windows) packages=(cmake ninja-build g++-mingw-w64-i686) ;;
  # The package's dependencies come from dpkg-shlibdeps.
  dist) packages+=(g++-mingw-w64-i686 dpkg-dev git zip strip-nondeterminism) ;;
esac

# wine32 is an i386 package.
add_i386_architecture() {
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "build.sh: the i386 architecture is missing (run as root, or: dpkg --add-architecture i386)" >&2
    exit 1
  fi
  dpkg --add-architecture i386
}

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "build.sh: missing Debian packages: ${missing[*]} (run as root, or install them)" >&2
    exit 1
  fi
  echo "build.sh: installing ${missing[*]}"
  apt-get update -q -o DPkg::Lock::Timeout=600
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
}

# As many compile jobs as the cores, but no more than the memory holds: a sanitized compile of a
# Qt source takes up to a gigabyte and a half, and CI builds two releases at once.
# CMAKE_BUILD_PARALLEL_LEVEL overrides.
compile_jobs() {
  local avail_kb jobs
  avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  jobs=$(( avail_kb / (1536 * 1024) / ${ZENDREL_MEMORY_SHARE:-1} ))
  [ "$jobs" -ge 1 ] || jobs=1
  [ "$jobs" -le "$(nproc)" ] || jobs=$(nproc)
  echo "$jobs"
}

# Configures $build_dir with one of CMakePresets.json's configurations (and any further CMake
# options), then builds it.
configure_and_build() {  # configure_and_build PRESET [CMAKE_OPTION...]
  cmake --preset "$1" -B "$build_dir" "${@:2}" >/dev/null &&
    cmake --build "$build_dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(compile_jobs)}"
}

# How long each step took, on stderr, so a run on a new machine shows where its time went.
started=$SECONDS
took() {  # took STEP
  echo "build.sh: $1 took $((SECONDS - started)) s" >&2
  started=$SECONDS
}

# CTest runs the tests side by side, one per core (CTEST_PARALLEL_LEVEL overrides); tests that
# cannot share the machine say so with RUN_SERIAL or a RESOURCE_LOCK.
# Prints CTest's count as "build.sh: WHAT: N passed, N failed, N skipped" at the end, from CTest's
# own closing lines (the last count: a failed test's output may hold the counts of a CTest it ran).
run_tests() {  # run_tests WHAT BUILD_DIR [CTEST_OPTION...]
  local what=$1 dir=$2 status=0
  shift 2
  ctest --test-dir "$dir" --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}" "$@" |
    tee "$dir/ctest.log" || status=$?
  awk -v what="$what" '
    /^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$/ { failed = $4; total = $NF; skipped = 0; seen = 1 }
    seen && /^[ \t]*[0-9]+ - .* \(Skipped\)$/ { skipped++ }
    END { if (seen) printf "build.sh: %s: %d passed, %d failed, %d skipped\n", what, total - failed - skipped, failed, skipped }
  ' "$dir/ctest.log"
  return "$status"
}

# The release files come from a commit: before any package is installed for them, a folder that
# is no clone (an unpacked source tarball) is told so.
if [ "$mode" = dist ] && [ ! -e .git ]; then
  echo "build.sh: dist builds the release files from a git clone's commit, and $PWD is no git clone" \
    "(a source tarball has no history): run it in a clone of the repository" >&2
  exit 2
fi
[ "$mode" = test ] && add_i386_architecture
install_missing "${packages[@]}"
took installs

case "$mode" in
  run)
    configure_and_build default
    took build
    exec bash ui/qt/run-clock.sh "$build_dir"
    ;;
  test)
    # Both halves run whatever the other did, and both verdicts are printed. (set -e does not
    # reach into a command whose failure is tested, hence the && chains.)
    status=0
    configure_and_build default || status=$?
    took build
    [ "$status" -ne 0 ] || run_tests tests "$build_dir" || status=$?
    took tests
    # The same tests once more with AddressSanitizer and UndefinedBehaviorSanitizer: any finding
    # fails. The fuzz tests are sanitized already; packaging and cross-built tests run once above.
    # ZENDREL_SANITIZED=0 leaves this half out (CI runs it on one release only).
    sanitized=skipped
    if [ "${ZENDREL_SANITIZED:-1}" != 0 ]; then
      sanitized=0
      build_dir="$build_dir-sanitized"
      configure_and_build sanitized || sanitized=$?
      took "sanitized build"
      # Some tests run the clock as nobody, who may not read the clone (one in /root): the
      # suppressions go where every user can read them.
      leaks=$(mktemp -d)
      chmod 755 "$leaks"
      install -m 644 tests/sanitizer-leaks.supp "$leaks/"
      [ "$sanitized" -ne 0 ] ||
        ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS="suppressions=$leaks/sanitizer-leaks.supp:print_suppressions=0" \
          run_tests "sanitized tests" "$build_dir" -LE unsanitized || sanitized=$?
      rm -rf "$leaks"
      took "sanitized tests"
    fi
    echo "build.sh: status of the tests $status, of the sanitized tests $sanitized"
    if [ "$status" -eq 0 ] && [ "$sanitized" != skipped ]; then status=$sanitized; fi
    exit "$status"
    ;;
  bench)
    configure_and_build default
    exec bash bench/run-all.sh "$build_dir" "${@:2}"
    ;;
  windows)
    build_dir=${BUILD_DIR:-build-win32}
    configure_and_build mingw-i686
    echo "build.sh: $build_dir/zendrel.exe"
    ;;
  dist)
    bash packaging/make-dist.sh . dist
    ;;
  *)
    echo "usage: ./build.sh [run | test | bench [soak [MINUTES]] | windows | dist]" >&2
    exit 2
    ;;
esac
