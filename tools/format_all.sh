#!/usr/bin/env bash
# Rewrites every tracked .cc and .h in place to .clang-format with
# clang-format 14 (the version tools/format_check.sh checks against).
# Aligned tables between "// clang-format off" and "// clang-format on" are
# left as they are. Run from anywhere; afterwards tools/format_check.sh
# reports no file.
#   tools/format_all.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
fmt=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$fmt" ] || ! "$fmt" --version | grep -q 'version 14\.'; then
  echo "format: clang-format 14 is not installed (apt-get install clang-format-14)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.cc' '*.h')
if [ "${#files[@]}" -eq 0 ]; then
  echo "format: no tracked sources (not a git checkout?)" >&2
  exit 2
fi
printf '%s\0' "${files[@]}" | xargs -0 "$fmt" -i --style=file
echo "format: ${#files[@]} files formatted with $("$fmt" --version)"
