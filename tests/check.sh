# The shell tests' checks: each prints one line and counts what failed in $failures.
# Sourced; the test ends with end_test.
failures=0
check() {  # check WHAT GOT EXPECTED
  if [ "$2" == "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', expected '$3'"; failures=$((failures + 1)); fi
}
contains() {  # contains WHAT TEXT PART
  if [[ "$2" == *"$3"* ]]; then echo "ok: $1"; else echo "FAIL: $1: '$3' not in '$2'"; failures=$((failures + 1)); fi
}
# A part of the test that cannot run here: said on a SKIP line, and the test ends as skipped
# (status 77) unless something failed.
skip_part() {  # skip_part WHY
  echo "SKIP: $1"
  skipped_part=yes
}
# Ends the test: status 1 if a check failed, 77 if none did and a part was skipped, else 0.
end_test() {
  echo "$failures failed${skipped_part:+, part skipped}"
  [ "$failures" -eq 0 ] || exit 1
  [ -z "${skipped_part:-}" ] || exit 77
  exit 0
}
