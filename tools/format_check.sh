#!/usr/bin/env bash
# Checks the C++ sources against .clang-format with clang-format 14 and
# prints the files that would change (with the diff when -v is given).
# Exits 1 when any would. Without file arguments: every tracked .cc and .h.
#   tools/format_check.sh [-v] [FILE...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
fmt=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$fmt" ]; then
  echo "format: clang-format 14 is not installed (apt-get install clang-format-14)" >&2
  exit 2
fi
verbose=0
if [ "${1:-}" = "-v" ]; then
  verbose=1
  shift
fi
if [ "$#" -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.cc' '*.h')
else
  files=("$@")
fi
bad=0
for f in "${files[@]}"; do
  if ! "$fmt" --style=file "$f" | cmp -s "$f" -; then
    echo "format: $f"
    [ "$verbose" -eq 1 ] && "$fmt" --style=file "$f" | diff -u "$f" - || true
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "format: ok (${#files[@]} files)"
exit "$bad"
