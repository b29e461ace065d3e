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
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_init winbench

bench_sim windows 38400 --seed 7
bench_sim status 38400 --seed 7
# Main screen; from WINDOW 1 right to 2, 5, 7, down to PC and NVM ("O"), right to VOCODER ("O").
BENCH_KEY_GAP=0.3 bench_kv windows F4 Right Right Right Down Down O Right O
bench_kv status
bench_kv baseline
sleep 3  # past start-up
if ! bench_screen windows | sed -n 18p | grep -q 'VOCODER'; then
  echo "the main screen is not shown" >&2
  exit 1
fi
# kv's own count of exchanges, shown on the main screen (16-bit hex).
com_pkts() { bench_screen windows | sed -n 4p | sed 's/.*COM Pkts:\([0-9A-F]*\).*/\1/'; }
p_win=${kv_pid[windows]}; p_st=${kv_pid[status]}; p_base=${kv_pid[baseline]}
w0=$(bench_ticks "$p_win"); s0=$(bench_ticks "$p_st"); b0=$(bench_ticks "$p_base")
rw0=$(bench_sim_requests windows); rs0=$(bench_sim_requests status); k0=$((16#$(com_pkts)))
sleep "$secs"
w1=$(bench_ticks "$p_win"); s1=$(bench_ticks "$p_st"); b1=$(bench_ticks "$p_base")
rw1=$(bench_sim_requests windows); rs1=$(bench_sim_requests status); k1=$((16#$(com_pkts)))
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
