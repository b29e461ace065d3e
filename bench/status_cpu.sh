#!/usr/bin/env bash
# kv's processor use while it polls a simulated handset, beside kv idling
# without a handset as the baseline, all three measured over the same interval:
#   status:   kv on the status screen (6) against kv-sim on a pty paced at
#             38400 bit/s, the idle_cdma scenario;
#   messages: kv on the messages screen (3) against kv-sim raising a burst of
#             debug messages (MSG_RATE a second, default 50);
#   baseline: kv with a handset port that does not exist.
#   bench/status_cpu.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
secs=${1:-60}
build=$(realpath "${2:-$(dirname "$0")/../build}")
src=$(realpath "$(dirname "$0")/..")
rate=${MSG_RATE:-50}
hz=$(getconf CLK_TCK)
dir=$(mktemp -d)
sock="kvstatbench$$"
sims=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start_sim() {  # name, extra kv-sim options...
  local name=$1
  shift
  mkdir -p "$dir/$name"
  "$build/kv-sim" --pty --link-file "$dir/$name/link" --rate 38400 --seed 7 --quiet "$@" 2>"$dir/$name.sim.err" &
  sims+=($!)
  for _ in $(seq 100); do [ -s "$dir/$name/link" ] && break; sleep 0.05; done
  printf 'model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port %s\n' "$(cat "$dir/$name/link")" \
    > "$dir/$name/kv.ini"
}

start_kv() {  # name, keys...
  local name=$1
  shift
  mkdir -p "$dir/$name"
  [ -f "$dir/$name/kv.ini" ] || printf 'model kv_lite\nprotocol async\nhandset_port /dev/kv-no-such-port\n' \
    > "$dir/$name/kv.ini"
  if tmux -L "$sock" has-session 2>/dev/null; then
    tmux -L "$sock" new-window -d -t s: -n "$name" -c "$dir/$name" "exec $build/kv"
  else
    tmux -L "$sock" -f /dev/null new-session -d -s s -n "$name" -x 80 -y 25 -c "$dir/$name" "exec $build/kv"
    tmux -L "$sock" set-option -g status off >/dev/null
  fi
  for k in "$@"; do tmux -L "$sock" send-keys -t "s:$name" "$k"; done
}

pane_pid() { tmux -L "$sock" list-panes -t "s:$1" -F '#{pane_pid}'; }

start_sim status --scenario "$src/sim/scenarios/idle_cdma.scn"
start_sim messages --message-rate "$rate"
start_kv status
start_kv messages F3
start_kv baseline
sleep 3  # past start-up
p_status=$(pane_pid status); p_msgs=$(pane_pid messages); p_base=$(pane_pid baseline)
s0=$(cpu_ticks "$p_status"); m0=$(cpu_ticks "$p_msgs"); b0=$(cpu_ticks "$p_base")
sleep "$secs"
s1=$(cpu_ticks "$p_status"); m1=$(cpu_ticks "$p_msgs"); b1=$(cpu_ticks "$p_base")
total=$(tmux -L "$sock" capture-pane -p -t s:messages | sed -n 4p | awk '{print $2}')
awk -v s=$((s1 - s0)) -v m=$((m1 - m0)) -v b=$((b1 - b0)) -v secs="$secs" -v hz="$hz" -v total="$total" 'BEGIN {
  st = 100 * s / hz / secs; ms = 100 * m / hz / secs; bs = 100 * b / hz / secs
  printf "kv, status screen vs kv-sim at 38400 bit/s: %.3f%% of one core over %d s\n", st, secs
  printf "kv, messages screen during a burst:          %.3f%% (handset total now 0x%s)\n", ms, total
  printf "kv, no handset (baseline):                   %.3f%%\n", bs
  if (bs > 0) printf "ratios to the baseline: status %.2f, messages %.2f\n", st / bs, ms / bs
}'
