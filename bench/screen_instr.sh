#!/usr/bin/env bash
# The user-space instructions kv executes per exchange on a screen, counted by
# callgrind (exact, unlike processor time on a shared machine), for two builds
# one after the other against kv-sim --fast raising MSG_RATE debug messages a
# second (default 50): in all, and in the repaint (the field walk key_refresh,
# the terminal flush term_screen_flush, and curses' wrefresh within it).
# Instructions in the kernel are not counted.
#   bench/screen_instr.sh [SECONDS] BASE_BUILD [BUILD] [KEY]
# KEY selects the screen (default F3, the messages screen; F9 the status one).
set -euo pipefail
secs=${1:-10}
base=$(realpath "${2:?BASE_BUILD}")
build=$(realpath "${3:-$(dirname "$0")/../build}")
key=${4:-F3}
rate=${MSG_RATE:-50}
src=$(realpath "$(dirname "$0")/..")
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 2; }
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
bench_init instr

# Inclusive instructions of a function in a callgrind file (0 if absent).
incl() {
  callgrind_annotate --inclusive=yes "$1" 2>/dev/null |
    awk -v fn="$2" 'index($0, fn) && !found { gsub(",", "", $1); print $1; found = 1 } END { if (!found) print 0 }'
}

measure() {  # name build
  local name=$1 out="$dir/$1.cg" x0 x1 pid
  bench_sim "$name" 38400 --seed 7 --message-rate "$rate" --fast
  kv_bin="valgrind --tool=callgrind --callgrind-out-file=$out $2/kv" bench_kv "$name" "$key"
  sleep 3
  pid=$(pgrep -f -- "--callgrind-out-file=$out" | head -1)
  callgrind_control -z "$pid" >/dev/null
  x0=$(bench_sim_requests "$name")
  sleep "$secs"
  # callgrind writes its counts as kv ends (Ctrl-F10's orderly way, here a hang-up).
  tmux -L "$sock" kill-window -t "s:$name"
  bench_wait 30 bench_gone "$pid" || { echo "kv $name did not end" >&2; exit 1; }
  x1=$(bench_sim_requests "$name")
  local x=$((x1 - x0)) total
  total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  printf '%-6s %6d exchanges  per exchange: all %7d  key_refresh %7d  term_screen_flush %7d  wrefresh %7d\n' \
    "$name" "$x" $((total / x)) $(($(incl "$out" 'key_refresh(scr_field_type*, int) [') / x)) \
    $(($(incl "$out" 'term_screen_flush(') / x)) $(($(incl "$out" '???:wrefresh') / x))
}

echo "$secs s, screen $key, kv-sim --fast --message-rate $rate; user-space instructions"
measure base "$base"
measure build "$build"
