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
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_init tabench

start_sim() {  # name
  bench_sim "$1" 115200 --seed 7
  printf 'Nrth 84 RED\nEast 228 GRE\n' > "$dir/$1/kv_cell.nam"
}

start_sim window
start_sim terminal
start_sim status
BENCH_KV_ENV="SDL_VIDEODRIVER=offscreen LANG=C.UTF-8" bench_kv window F2
BENCH_KV_ENV="LANG=C.UTF-8" bench_kv terminal F2
BENCH_KV_ENV="LANG=C.UTF-8" bench_kv status F9
BENCH_KV_ENV="LANG=C.UTF-8" bench_kv baseline
sleep 3  # past start-up
names=(window terminal status baseline)
declare -A t0 t1
for n in "${names[@]}"; do t0[$n]=$(bench_ticks "${kv_pid[$n]}"); done
sleep "$secs"
for n in "${names[@]}"; do t1[$n]=$(bench_ticks "${kv_pid[$n]}"); done
for n in "${names[@]}"; do
  awk -v t=$((t1[$n] - t0[$n])) -v secs="$secs" -v hz="$hz" -v n="$n" \
    'BEGIN { printf "kv, %-9s %.3f%% of one core over %d s\n", n ":", 100 * t / hz / secs, secs }'
done
base=$((t1[baseline] - t0[baseline]))
if [ "$base" -gt 0 ]; then
  awk -v w=$((t1[window] - t0[window])) -v te=$((t1[terminal] - t0[terminal])) -v s=$((t1[status] - t0[status])) -v b="$base" \
    'BEGIN { printf "ratios to the baseline: window %.2f, terminal %.2f, status %.2f\n", w / b, te / b, s / b }'
fi
