#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from what clang-format-19 makes of it under
# .clang-format. The fix: clang-format-19 -i FILE...
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

if ! command -v clang-format-19 >/dev/null; then
  echo "check-format: clang-format-19 is missing (apt-get install clang-format-19)" >&2
  exit 1
fi
folders=()
for folder in bench clock echo os settings tests ui; do [ -d "$folder" ] && folders+=("$folder"); done
mapfile -d '' files < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if report=$(clang-format-19 --dry-run --Werror "${files[@]}" 2>&1); then
  echo "check-format: ${#files[@]} files formatted"
  exit 0
fi
echo "check-format: not formatted as .clang-format says (fix: clang-format-19 -i FILE...):" >&2
grep -o '^[^:]*\.\(h\|cpp\):[0-9]*' <<<"$report" | sort -u -t: -k1,1 | sed 's/^/  /' >&2
exit 1
