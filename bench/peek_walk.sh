#!/usr/bin/env bash
# The source files one PEEK passes through, from the command line to the wire
# and back, for each git revision given (default: HEAD, and main as the
# baseline): a copy of the revision is built with every function
# instrumented, bench/peek_walk_test.cc runs "peek byte 1000:0000 4" against
# a scripted handset on a pty, and the files of the functions entered are
# counted (the test harness and the virtual clock left out).
#   bench/peek_walk.sh [REV...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ "$#" -gt 0 ] || set -- main HEAD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for rev in "$@"; do
  src="$work/$rev/src"
  mkdir -p "$src"
  git -C "$top" archive "$rev" | tar -x -C "$src"
  # The real link behind the actions: the seam of the revision measured.
  if grep -q com_test_serve "$src/link/kv_com.h"; then
    real='com_test_serve = nullptr'
  else
    real='act_exchange = link_exchange'
  fi
  cp "$top/bench/peek_walk_test.cc" "$src/script/zz_peek_walk_test.cc"
  cmake -S "$src" -B "$work/$rev/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_CXX_FLAGS=-finstrument-functions -finstrument-functions-exclude-file-list=/usr/include,/usr/src -DKV_WALK_REAL_LINK='$real' -DKV_WALK_OUT='\"$work/$rev/fns.txt\"'" \
    >/dev/null
  cmake --build "$work/$rev/build" -j8 --target tests_script >/dev/null
  "$work/$rev/build/script/tests_script" --gtest_filter='Walk.*' >/dev/null
  bin="$work/$rev/build/script/tests_script"
  # shellcheck disable=SC2046
  addr2line -e "$bin" $(cat "$work/$rev/fns.txt") | sed 's/:.*//' |
    sed "s|^$src/||; s|^$work/$rev/build/|build/|" |
    grep -v -E '(_test\.cc|_test\.h|test_util\.h|test_exchange\.h|test_peer\.h|vek_virtual\.cc|fake_handset\.h)$' |
    sort -u >"$work/$rev/files.txt"
  # An inline function of link/com_ring.h is placed under pc_com.cc or under
  # the header depending on the build: count the header wherever the ring ran.
  grep -q 'link/pc_com.cc' "$work/$rev/files.txt" && echo link/com_ring.h >>"$work/$rev/files.txt"
  sort -u -o "$work/$rev/files.txt" "$work/$rev/files.txt"
  echo "== $rev: $(wc -l <"$work/$rev/files.txt") files"
  sed 's/^/  /' "$work/$rev/files.txt"
done
