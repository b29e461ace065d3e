#!/usr/bin/env bash
# kv's processor use with the temporal analyzer running against kv-sim on a
# pty paced at 115200 bit/s, beside, over the same interval:
#   window:   the analyzer shown in SDL's offscreen window;
#   terminal: the analyzer shown in the terminal as half blocks;
#   status:   kv on the status screen against its own kv-sim (same link);
#   baseline: kv with a handset port that does not exist.
#   bench/ta_cpu.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
secs=${1:-60}
build=$(realpath "${2:-$(dirname "$0")/../build}")
hz=$(getconf CLK_TCK)
dir=$(mktemp -d)
sock="kvtabench$$"
sims=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start_sim() {  # name
  local name=$1
  mkdir -p "$dir/$name"
  "$build/kv-sim" --pty --link-file "$dir/$name/link" --rate 115200 --seed 7 --quiet 2>"$dir/$name.sim.err" &
  sims+=($!)
  for _ in $(seq 100); do [ -s "$dir/$name/link" ] && break; sleep 0.05; done
  printf 'model kv_lite\nprotocol async\nasync_baudrate 115.2k\nhandset_port %s\n' "$(cat "$dir/$name/link")" \
    > "$dir/$name/kv.ini"
  printf 'Nrth 84 RED\nEast 228 GRE\n' > "$dir/$name/kv_cell.nam"
}

start_kv() {  # name, environment, keys...
  local name=$1 envs=$2
  shift 2
  mkdir -p "$dir/$name"
  [ -f "$dir/$name/kv.ini" ] || printf 'model kv_lite\nprotocol async\nhandset_port /dev/kv-no-such-port\n' \
    > "$dir/$name/kv.ini"
  local cmd="exec env $envs $build/kv"
  if tmux -L "$sock" has-session 2>/dev/null; then
    tmux -L "$sock" new-window -d -t s: -n "$name" -c "$dir/$name" "$cmd"
  else
    tmux -L "$sock" -f /dev/null new-session -d -s s -n "$name" -x 80 -y 25 -c "$dir/$name" "$cmd"
    tmux -L "$sock" set-option -g status off >/dev/null
  fi
  # Keys only once kv shows its key line (earlier ones would be lost).
  for _ in $(seq 200); do
    tmux -L "$sock" capture-pane -p -t "s:$name" | grep -q 'F1:Hlp' && break
    sleep 0.05
  done
  for k in "$@"; do tmux -L "$sock" send-keys -t "s:$name" "$k"; done
}

pane_pid() { tmux -L "$sock" list-panes -t "s:$1" -F '#{pane_pid}'; }

start_sim window
start_sim terminal
start_sim status
start_kv window "SDL_VIDEODRIVER=offscreen LANG=C.UTF-8" F2
start_kv terminal "LANG=C.UTF-8" F2
start_kv status "LANG=C.UTF-8" F9
start_kv baseline "LANG=C.UTF-8"
sleep 3  # past start-up
names=(window terminal status baseline)
declare -A t0 t1 pid
for n in "${names[@]}"; do pid[$n]=$(pane_pid "$n"); t0[$n]=$(cpu_ticks "${pid[$n]}"); done
sleep "$secs"
for n in "${names[@]}"; do t1[$n]=$(cpu_ticks "${pid[$n]}"); done
for n in "${names[@]}"; do
  awk -v t=$((t1[$n] - t0[$n])) -v secs="$secs" -v hz="$hz" -v n="$n" \
    'BEGIN { printf "kv, %-9s %.3f%% of one core over %d s\n", n ":", 100 * t / hz / secs, secs }'
done
base=$((t1[baseline] - t0[baseline]))
if [ "$base" -gt 0 ]; then
  awk -v w=$((t1[window] - t0[window])) -v te=$((t1[terminal] - t0[terminal])) -v s=$((t1[status] - t0[status])) -v b="$base" \
    'BEGIN { printf "ratios to the baseline: window %.2f, terminal %.2f, status %.2f\n", w / b, te / b, s / b }'
fi
