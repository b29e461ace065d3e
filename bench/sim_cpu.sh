#!/usr/bin/env bash
# kv-sim's processor use, beside `sleep` as the baseline, over the same time:
# idle on its pty with nobody attached, and with the pacing test's load (log
# answers back to back at 38400 bit/s, from the test program).
#   bench/sim_cpu.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
secs=${1:-20}
build=$(realpath "${2:-$(dirname "$0")/../build}")
hz=$(getconf CLK_TCK)
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_init simbench

"$build/kv-sim" --quiet --link-file "$dir/link" & sim=$!
bench_pids+=("$sim")
sleep 1
bench_sleep_start "$secs" "$dir/base.stat"
s0=$(bench_ticks "$sim")
wait "$bench_sleep_pid"
s1=$(bench_ticks "$sim")
b=$(bench_sleep_ticks "$dir/base.stat")
awk -v s=$((s1 - s0)) -v b="$b" -v secs="$secs" -v hz="$hz" 'BEGIN {
  printf "kv-sim idle: %.3f%% of one core over %d s (%d ticks of %d Hz)\n", 100 * s / hz / secs, secs, s, hz
  printf "sleep:       %.3f%% of one core over %d s\n", 100 * b / hz / secs, secs
}'
# Under load: the pacing test runs the handset in its own process; its
# processor time over the ten seconds is what a paced handset costs.
/usr/bin/time -f "pacing test (handset and client, 10 s at 38400 bit/s): %U s user, %S s system" \
  "$build/sim/tests_sim" --gtest_filter='Pacing.*' 2>&1 | grep -E 'paced:|pacing test'
