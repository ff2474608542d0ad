# The shell tests' checks: each prints one line and counts what failed in $failures.
# Sourced; the test ends with: [ "$failures" -eq 0 ].
failures=0
check() {  # check WHAT GOT EXPECTED
  if [ "$2" == "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', expected '$3'"; failures=$((failures + 1)); fi
}
contains() {  # contains WHAT TEXT PART
  if [[ "$2" == *"$3"* ]]; then echo "ok: $1"; else echo "FAIL: $1: '$3' not in '$2'"; failures=$((failures + 1)); fi
}
