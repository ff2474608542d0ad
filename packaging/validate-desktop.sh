#!/usr/bin/env bash
# Checks a desktop entry with desktop-file-validate; an error, a warning or even a hint fails.
set -uo pipefail
file=${1:?usage: validate-desktop.sh FILE.desktop}
command -v desktop-file-validate >/dev/null ||
  { echo "SKIP: desktop-file-validate is not installed (Debian desktop-file-utils)"; exit 77; }
report=$(desktop-file-validate "$file" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$report" ]; then
  echo "FAIL: $file"
  echo "$report"
  exit 1
fi
echo "ok: $file is a valid desktop entry"
