#!/usr/bin/env bash
# Runs the README's two commands as a newcomer would: in a new Debian root (minbase and git, from
# the Debian archive this machine's apt uses), on a clone of one commit, with nothing else from
# this machine. A missing install step fails here where a long-lived machine would hide it.
#
#   tests/clean-root.sh SUITE [COMMIT]      ./build.sh run, then ./build.sh test, in a new SUITE root
#   tests/clean-root.sh --deb FILE SUITE    installs the package FILE into a new SUITE root with
#                                           apt-get and runs it: --version, and its window on Xvfb
#
# SUITE is a Debian release (bookworm, trixie); COMMIT defaults to this clone's HEAD. Prints how
# long each phase took and exits with the commands' status. Runs in mount and PID namespaces of
# its own, so whatever it starts ends with it, and removes the root at the end.
# Environment:
#   ZENDREL_ROOT_CACHE    where the bare root is kept as SUITE-minbase.tar.gz, made once right
#                         after debootstrap, before anything is installed into it
#                         (default /var/cache/zendrel-clean-root; empty: no cache)
#   ZENDREL_ROOT_WORK     where the roots are made (default /var/tmp/zendrel-clean-root)
#   ZENDREL_ROOT_TMPFS=1  makes the root in memory instead (a tmpfs of the namespace's own;
#                         some 7 GB at its largest), for a machine short of disk
#   ZENDREL_CLEAN_ROOT_COMMANDS  the build.sh modes to run, in order (default "run test")
#   ZENDREL_CLEAN_ROOT_OUT  a folder that receives the clock's picture, each command's log and
#                         the release files (dist/ when a command made it, else the .deb made
#                         with cpack from build/)
#   ZENDREL_SANITIZED, CTEST_PARALLEL_LEVEL, ZENDREL_MEMORY_SHARE  handed on to build.sh
#   KEEP_ROOT=1           keeps the root (its path is printed)
set -euo pipefail

usage() {
  echo "usage: tests/clean-root.sh SUITE [COMMIT] | tests/clean-root.sh --deb FILE SUITE" >&2
  exit 2
}
deb=""
if [ "${1:-}" = --deb ]; then
  [ $# -eq 3 ] || usage
  deb=$(realpath "$2")
  suite=$3
  [ -f "$deb" ] || { echo "clean-root: no package file $2" >&2; exit 2; }
else
  [ $# -ge 1 ] && [ $# -le 2 ] || usage
  suite=$1
fi
case "$suite" in
  *[!a-z]* | "") echo "clean-root: '$suite' is not a Debian release name (bookworm, trixie)" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "clean-root: needs root (debootstrap, chroot, namespaces)" >&2; exit 1; }

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${ZENDREL_ROOT_CACHE-/var/cache/zendrel-clean-root}
commands=${ZENDREL_CLEAN_ROOT_COMMANDS:-run test}
out=${ZENDREL_CLEAN_ROOT_OUT:-}
[ -z "$out" ] || { mkdir -p "$out" && out=$(realpath "$out"); }
tag="clean-root $suite${deb:+ (package)}"

# The first URI that serves a Debian release's main suite (not -updates, -security or
# -backports) in this machine's apt sources, one-line or deb822.
archive_uri() {
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && files+=("$f"); done
  [ ${#files[@]} -gt 0 ] || return 1
  awk '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && enabled != "no" && suites ~ /(^| )[a-z]+( |$)/ && comps ~ /(^| )main( |$)/ && uris != "") {
        split(uris, u, " "); print u[1]; found = 1; exit
      }
      types = uris = suites = comps = enabled = ""
    }
    FNR == 1 { flush() }
    /^[ \t]*#/ { next }
    FILENAME ~ /\.sources$/ {
      if ($0 ~ /^[ \t]*$/) { flush(); next }
      field = tolower($1); sub(/:$/, "", field); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (field == "types") types = value; else if (field == "uris") uris = value
      else if (field == "suites") suites = value; else if (field == "components") comps = value
      else if (field == "enabled") enabled = tolower(value)
      next
    }
    $1 == "deb" {
      line = $0; sub(/\[[^]]*\]/, "", line); n = split(line, w, " ")
      if (n >= 4 && w[3] ~ /^[a-z]+$/) { for (i = 4; i <= n; i++) if (w[i] == "main") { print w[2]; found = 1; exit } }
    }
    END { if (!found) flush() }
  ' "${files[@]}" | head -n 1 | grep .
}

if [ -z "${ZENDREL_CLEAN_ROOT_INSIDE:-}" ]; then
  work=${ZENDREL_ROOT_WORK:-/var/tmp/zendrel-clean-root}
  mkdir -p "$work"
  root=$(mktemp -d "$work/$suite-XXXXXX")
  chmod 755 "$root"  # the root's /: the tests run programs as nobody
  if [ -z "$deb" ]; then
    commit=$(git -C "$here" rev-parse --verify "${2:-HEAD}^{commit}") ||
      { echo "clean-root: no commit ${2:-HEAD} in $here" >&2; rm -rf "$root"; exit 2; }
  fi
  status=0
  # unshare ignores TERM and INT while it waits, so a stop here kills it, and with it (through
  # --kill-child) the namespace and everything in it.
  ZENDREL_CLEAN_ROOT_INSIDE=1 ZENDREL_ROOT=$root ZENDREL_COMMIT=${commit:-} \
    unshare --mount --pid --fork --propagation private --kill-child -- bash "$0" "$@" &
  inner=$!
  trap 'kill -KILL $inner 2>/dev/null' TERM INT HUP
  wait $inner || status=$?
  # A stop interrupts the first wait; the second collects the namespace's end.
  [ "$status" -lt 128 ] || { wait $inner 2>/dev/null; status=$?; }
  trap - TERM INT HUP
  # The namespace's mounts went with it, so nothing of this machine is mounted in the root now.
  if [ -n "${KEEP_ROOT:-}" ]; then
    echo "$tag: kept the root $root"
  else
    rm -rf --one-file-system "$root"
  fi
  rm -f "$root.times" "$root.times.now"
  echo "$tag: status $status"
  exit "$status"
fi

# In the namespace from here on.
root=$ZENDREL_ROOT
clock() { date +%s; }
# The processor seconds of everything waited for so far (bash's "times", children's line): beside
# the time a phase took, what it would need of fewer cores. ("times" runs in this shell, not in a
# command substitution, which would have no children.)
times_file=$root.times  # beside the root; removed with it
cpu() {
  times >"$times_file"
  awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } printf "%d\n", n }' \
    "$times_file"
}
phase_started=$(clock)
cpu >"$times_file.now" && phase_cpu=$(<"$times_file.now")
summary=()
phase() {  # phase TEXT: what the phase since the last one was, with its time
  local now used
  now=$(clock)
  cpu >"$times_file.now" && used=$(<"$times_file.now")
  summary+=("$1: $((now - phase_started)) s (processor $((used - phase_cpu)) s)")
  echo "$tag: $1 took $((now - phase_started)) s (processor $((used - phase_cpu)) s)"
  phase_started=$now
  phase_cpu=$used
}

[ -z "${ZENDREL_ROOT_TMPFS:-}" ] || mount -t tmpfs -o mode=755,size=90% tmpfs "$root"

# The bare root: from the cache when there, else made with debootstrap (and cached as it is).
mirror=$(archive_uri) || { echo "$tag: no Debian archive found in /etc/apt/sources.list(.d)" >&2; exit 1; }
tarball=${cache:+$cache/$suite-minbase.tar.gz}
if [ -n "$tarball" ] && [ -s "$tarball" ]; then
  tar -x -z -f "$tarball" -C "$root" --numeric-owner
  made="unpacked from $tarball"
else
  command -v debootstrap >/dev/null || {
    echo "$tag: installing debootstrap"
    apt-get update -q -o DPkg::Lock::Timeout=600 >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 \
      debootstrap >/dev/null
  }
  echo "$tag: debootstrap --variant=minbase --include=git $suite from $mirror"
  debootstrap --variant=minbase --include=git "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { tail -n 20 "$root.debootstrap.log"; rm -f "$root.debootstrap.log"; exit 1; }
  rm -f "$root.debootstrap.log"
  made="made with debootstrap from $mirror"
  if [ -n "$tarball" ]; then
    mkdir -p "$cache"
    tar -c -z -f "$tarball.$$" -C "$root" --numeric-owner --one-file-system . && mv "$tarball.$$" "$tarball"
    made="$made, cached in $tarball"
  fi
fi
# Its / as on a machine (a cached tarball keeps the mode of the folder it was made in).
chmod 755 "$root"
phase "the root ($made)"

# What a process in the root sees: its own /proc, /tmp, /run and /dev/shm, a few device nodes,
# and the name servers, to reach the archive.
# The root is a mount point of its own, as / is on a machine: "ip netns add" remounts / and
# fails on a plain folder.
mountpoint -q "$root" || mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys" 2>/dev/null || mount --rbind /sys "$root/sys"
mount -t tmpfs -o mode=755 tmpfs "$root/dev"
for node in null zero full random urandom tty; do
  touch "$root/dev/$node"
  mount --bind "/dev/$node" "$root/dev/$node"
done
mkdir -p "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
for i in 0 1 2; do ln -s "/proc/self/fd/$i" "$root/dev/$(echo stdin stdout stderr | cut -d' ' -f$((i + 1)))"; done
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount -t tmpfs -o mode=755 tmpfs "$root/run"
mkdir -p "$root/run/lock" "$root/run/user"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# Downloaded packages go once installed: several roots at once would fill a small disk with them.
echo 'DPkg::Post-Invoke { "rm -f /var/cache/apt/archives/*.deb /var/cache/apt/archives/partial/*.deb || true"; };' \
  >"$root/etc/apt/apt.conf.d/90zendrel-clean-root"

in_root() {  # in_root COMMAND...: runs in the root with a clean environment
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb LANG=C.UTF-8 ${ZENDREL_SANITIZED:+ZENDREL_SANITIZED=$ZENDREL_SANITIZED} \
    ${CTEST_PARALLEL_LEVEL:+CTEST_PARALLEL_LEVEL=$CTEST_PARALLEL_LEVEL} \
    ${ZENDREL_MEMORY_SHARE:+ZENDREL_MEMORY_SHARE=$ZENDREL_MEMORY_SHARE} "$@"
}

if [ -n "$deb" ]; then
  # The package alone, as a user installs it, then the program: its version, and its window on a
  # virtual display for a few seconds.
  cp "$deb" "$root/tmp/"
  name=$(basename "$deb")
  status=0
  in_root bash -c '
    set -e
    cd /tmp
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q --no-install-recommends "./$1" >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
    grep -E "newly installed" /tmp/apt.log
    dpkg-query -W -f="installed \${Package} \${Version}\n" zendrel
  ' _ "$name" || status=$?
  phase "installing $name"
  # The window's check: its class, then that it stays up and ends cleanly on TERM.
  cat >"$root/tmp/show-window.sh" <<'SCRIPT'
zendrel & clock=$!
window=""
for i in $(seq 50); do
  window=$(xwininfo -root -tree | grep -i '("zendrel" ')
  [ -n "$window" ] && break
  sleep 0.2
done
sleep 1
alive=no
kill -0 "$clock" 2>/dev/null && alive=yes
kill -TERM "$clock"
wait "$clock"
ended=$?
echo "window:${window:- none}"
echo "alive a second later: $alive; ended by TERM with status $ended"
[ -n "$window" ] && [ "$alive" = yes ] && [ "$ended" -eq 0 ] && exit 0
echo "FAIL: the clock did not show its window, stay up and end cleanly"
exit 1
SCRIPT
  [ "$status" -eq 0 ] && {
    in_root bash -c '
      cd /tmp
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb x11-utils >/tmp/apt.log 2>&1 ||
        { cat /tmp/apt.log; exit 1; }
      version=$(zendrel --version) || { echo "FAIL: zendrel --version"; exit 1; }
      echo "zendrel --version: $version"
      # On a display the server picks: the abstract socket of a number xvfb-run takes for free in
      # this root may be held by an X server outside it, which shares the network namespace.
      Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>/tmp/display 2>/tmp/xvfb.log &
      xvfb=$!
      for i in $(seq 50); do [ -s /tmp/display ] && break; sleep 0.1; done
      [ -s /tmp/display ] || { echo "FAIL: Xvfb did not start"; cat /tmp/xvfb.log; exit 1; }
      shown=0
      DISPLAY=":$(cat /tmp/display)" bash /tmp/show-window.sh || shown=$?
      kill "$xvfb"
      wait "$xvfb"
      exit "$shown"
    ' || status=$?
  }
  phase "running it"
  printf '%s\n' "${summary[@]/#/$tag: }"
  exit "$status"
fi

# A clone of the commit, checked out by the root's own git.
git clone -q --no-checkout --no-hardlinks "$here" "$root/root/zendrel"
git -C "$root/root/zendrel" cat-file -e "$ZENDREL_COMMIT^{commit}" 2>/dev/null ||
  git -C "$root/root/zendrel" fetch -q "$here" "$ZENDREL_COMMIT"
git -C "$root/root/zendrel" remote remove origin
in_root git -C /root/zendrel -c advice.detachedHead=false checkout -q "$ZENDREL_COMMIT"
echo "$tag: commit $(in_root git -C /root/zendrel log -1 --format='%h %s' | cut -c1-100)"
phase "the clone"

status=0
for command in $commands; do
  log=$root/tmp/build-$command.log
  command_status=0
  # Into a file, shown as it grows: a pipe would stay open while anything a test left running
  # holds it, and the run would wait on it for ever.
  in_root bash -c 'cd /root/zendrel && ./build.sh "$1" </dev/null' _ "$command" >"$log" 2>&1 &
  build=$!
  tail -n +1 -f --pid=$build "$log" &
  shown=$!
  wait $build || command_status=$?
  wait $shown
  # build.sh's own step times ("build.sh: STEP took N s").
  steps=$(sed -n 's/^build\.sh: \(.*\) took \([0-9]*\) s$/\1 \2 s/p' "$log" | paste -sd, - | sed 's/,/, /g')
  phase "./build.sh $command, status $command_status (${steps:-no steps timed})"
  [ "$command_status" -eq 0 ] || status=$command_status
done

if [ -n "$out" ]; then
  cp "$root/root/zendrel/build/zendrel.png" "$out/zendrel-$suite.png" 2>/dev/null || true
  if [ -d "$root/root/zendrel/dist" ]; then
    cp "$root/root/zendrel/dist/"* "$out/"
  elif [ -f "$root/root/zendrel/build/CPackConfig.cmake" ]; then
    # The package as the package test makes it, for a check on another release.
    in_root cpack --config /root/zendrel/build/CPackConfig.cmake -G DEB -B /tmp/package >/dev/null &&
      cp "$root"/tmp/package/zendrel_*.deb "$out/" && echo "$tag: made $(cd "$root/tmp/package" && ls zendrel_*.deb)"
  fi
  for command in $commands; do cp "$root/tmp/build-$command.log" "$out/build-$command-$suite.log"; done
fi
printf '%s\n' "${summary[@]/#/$tag: }"
exit "$status"
