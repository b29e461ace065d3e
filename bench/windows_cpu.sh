#!/usr/bin/env bash
# kv's processor use on the main screen with every handset window on, beside
# two baselines, all measured over the same interval:
#   windows:  kv on the main screen (1): WINDOW 1-7 as built, NVM and VOCODER
#             switched on with "O", against kv-sim on a pty paced at 38400 bit/s;
#   status:   kv on the status screen (6) against its own kv-sim at 38400 bit/s;
#   baseline: kv with a handset port that does not exist.
# Also the exchanges per second each kv-sim answered.
#   bench/windows_cpu.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
secs=${1:-60}
build=$(realpath "${2:-$(dirname "$0")/../build}")
hz=$(getconf CLK_TCK)
dir=$(mktemp -d)
sock="kvwinbench$$"
declare -A sim_pid
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  for p in "${sim_pid[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start_sim() {  # name
  local name=$1
  mkdir -p "$dir/$name"
  stdbuf -oL "$build/kv-sim" --pty --link-file "$dir/$name/link" --rate 38400 --seed 7 --quiet >"$dir/$name.sim.err" 2>&1 &
  sim_pid[$name]=$!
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
  # Keys only once kv shows its screens.
  for _ in $(seq 200); do
    tmux -L "$sock" capture-pane -p -t "s:$name" | grep -q 'F1:Hlp' && break
    sleep 0.05
  done
  for k in "$@"; do tmux -L "$sock" send-keys -t "s:$name" "$k"; sleep 0.3; done
}

pane_pid() { tmux -L "$sock" list-panes -t "s:$1" -F '#{pane_pid}'; }
# Requests the simulator has received so far (it reports them on SIGUSR1).
sim_requests() {
  local name=$1 before
  before=$(grep -c 'received' "$dir/$name.sim.err" || true)
  kill -USR1 "${sim_pid[$name]}"
  for _ in $(seq 100); do
    [ "$(grep -c 'received' "$dir/$name.sim.err" || true)" -gt "$before" ] && break
    sleep 0.02
  done
  grep 'received' "$dir/$name.sim.err" | tail -1 | sed 's/.*received \([0-9]*\).*/\1/'
}

start_sim windows
start_sim status
# Main screen; from WINDOW 1 right to 2, 5, 7, down to PC and NVM ("O"), right to VOCODER ("O").
start_kv windows F4 Right Right Right Down Down O Right O
start_kv status
start_kv baseline
sleep 3  # past start-up
if ! tmux -L "$sock" capture-pane -p -t s:windows | sed -n 18p | grep -q 'VOCODER'; then
  echo "the main screen is not shown" >&2
  exit 1
fi
# kv's own count of exchanges, shown on the main screen (16-bit hex).
com_pkts() { tmux -L "$sock" capture-pane -p -t s:windows | sed -n 4p | sed 's/.*COM Pkts:\([0-9A-F]*\).*/\1/'; }
p_win=$(pane_pid windows); p_st=$(pane_pid status); p_base=$(pane_pid baseline)
w0=$(cpu_ticks "$p_win"); s0=$(cpu_ticks "$p_st"); b0=$(cpu_ticks "$p_base")
rw0=$(sim_requests windows); rs0=$(sim_requests status); k0=$((16#$(com_pkts)))
sleep "$secs"
w1=$(cpu_ticks "$p_win"); s1=$(cpu_ticks "$p_st"); b1=$(cpu_ticks "$p_base")
rw1=$(sim_requests windows); rs1=$(sim_requests status); k1=$((16#$(com_pkts)))
awk -v w=$((w1 - w0)) -v s=$((s1 - s0)) -v b=$((b1 - b0)) -v rw=$((rw1 - rw0)) -v rs=$((rs1 - rs0)) \
    -v k=$(((k1 - k0 + 65536) % 65536)) -v secs="$secs" -v hz="$hz" 'BEGIN {
  wp = 100 * w / hz / secs; sp = 100 * s / hz / secs; bp = 100 * b / hz / secs
  printf "kv, main screen, all windows on, kv-sim at 38400 bit/s: %.3f%% of one core over %d s (%.1f exchanges/s)\n", wp, secs, rw / secs
  printf "  (kv counted %.1f exchanges/s with a response)\n", k / secs
  printf "kv, status screen, kv-sim at 38400 bit/s:               %.3f%% (%.1f exchanges/s)\n", sp, rs / secs
  printf "kv, no handset (baseline):                              %.3f%%\n", bp
  if (bp > 0) printf "ratios to the baseline: main screen %.2f, status %.2f\n", wp / bp, sp / bp
  if (sp > 0) printf "main screen / status screen: %.2f\n", wp / sp
  # The processor time per exchange, which does not depend on how fast the simulator answers.
  if (rw > 0 && rs > 0) printf "CPU per exchange: main screen %.0f us, status %.0f us\n", 1e6 * w / hz / rw, 1e6 * s / hz / rs
}'
