#!/usr/bin/env bash
# The layers of the program, checked on the includes of its sources:
#   - the link (link/), the platform (platform/) and the executive (core/vek*)
#     never include the screens (screen/) or the command language (script/);
#   - the screens (screen/) do not reach into the main loop's module
#     (core/kv.h); the screen state they share lives in screen/kv_scr.h.
# Tests may include what they drive. Prints each breach; exits 1 if any.
#   tools/layering_check.sh [SOURCE_DIR]
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"
bad=0

breach() {  # pattern, files...
  local pattern=$1
  shift
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    case "$f" in *_test.cc | *_test.h | *test_*.h | *_test_util.h) continue ;; esac
    if grep -Hn -E "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$pattern" "$f"; then bad=1; fi
  done
}

shopt -s nullglob
breach '(screen|script)/' link/*.cc link/*.h platform/*.cc platform/*.h core/vek*.cc core/vek*.h
breach 'core/kv\.h"' screen/*.cc screen/*.h

if [ "$bad" -ne 0 ]; then
  echo "layering: the includes above cross a layer" >&2
  exit 1
fi
echo "layering: ok"
