#!/usr/bin/env bash
# kv-sim's processor use, beside `sleep` as the baseline, over the same time:
# idle on its pty with nobody attached, and with the pacing test's load (log
# answers back to back at 38400 bit/s, from the test program).
#   bench/sim_cpu.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
secs=${1:-20}
build=$(realpath "${2:-$(dirname "$0")/../build}")
hz=$(getconf CLK_TCK)
dir=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$dir"' EXIT

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

"$build/kv-sim" --quiet --link-file "$dir/link" & sim=$!
sleep 1
sh -c "sleep $secs; cat /proc/\$\$/stat" > "$dir/base.stat" & base=$!
s0=$(ticks "$sim")
wait "$base"
s1=$(ticks "$sim")
b=$(awk '{print $14 + $15 + $16 + $17}' "$dir/base.stat")
awk -v s=$((s1 - s0)) -v b="$b" -v secs="$secs" -v hz="$hz" 'BEGIN {
  printf "kv-sim idle: %.3f%% of one core over %d s (%d ticks of %d Hz)\n", 100 * s / hz / secs, secs, s, hz
  printf "sleep:       %.3f%% of one core over %d s\n", 100 * b / hz / secs, secs
}'
# Under load: the pacing test runs the handset in its own process; its
# processor time over the ten seconds is what a paced handset costs.
/usr/bin/time -f "pacing test (handset and client, 10 s at 38400 bit/s): %U s user, %S s system" \
  "$build/sim/tests_sim" --gtest_filter='Pacing.*' 2>&1 | grep -E 'paced:|pacing test'
