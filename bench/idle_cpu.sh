#!/usr/bin/env bash
# kv's processor use while it idles, beside `sleep` as the baseline, both
# measured the same way over the same time.
#   bench/idle_cpu.sh [SECONDS] [KV_BINARY] [KEYS...]
# kv runs in a detached 80x25 tmux pane in a scratch folder whose kv.ini names a
# handset port that does not exist (or KV_INI, if set, as the kv.ini text).
# KEYS are sent to kv first, once it shows its key line (for example F8 to idle
# on the command screen).
set -euo pipefail
secs=${1:-60}
kv=${2:-$(dirname "$0")/../build/kv}
shift 2 2>/dev/null || shift $#
kv=$(realpath "$kv")
hz=$(getconf CLK_TCK)
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_init bench
kv_bin=$kv
mkdir -p "$dir/idle"
printf '%s\n' "${KV_INI:-model kv_lite
protocol async
handset_port /dev/kv-no-such-port}" > "$dir/idle/kv.ini"

# Context switches of every thread of a process, then of those that are no
# task (interrupt level and the stall watch): the process sleeps when they
# sleep, so each of theirs is a wake-up of the process; a task's own are
# hand-overs inside one.
wakeups() {
  cat /proc/"$1"/task/*/status | awk '/^Name:/ {task = $2 == "kv-task"}
    /ctxt_switches/ {all += $2; if (!task) own += $2} END {print all + 0, own + 0}'
}

bench_kv idle "$@"
pid=${kv_pid[idle]}
sleep 2  # past start-up
# The baseline runs beside kv over the same interval.
bench_sleep_start "$secs" "$dir/base.stat"
k0=$(bench_ticks "$pid" all)
read -r a0 w0 <<< "$(wakeups "$pid")"
wait "$bench_sleep_pid"
k1=$(bench_ticks "$pid" all)
read -r a1 w1 <<< "$(wakeups "$pid")"
b1=$(bench_sleep_ticks "$dir/base.stat"); b0=0
awk -v k=$((k1 - k0)) -v b=$((b1 - b0)) -v s="$secs" -v hz="$hz" -v w=$((w1 - w0)) -v a=$((a1 - a0)) 'BEGIN {
  kv = 100 * k / hz / s; base = 100 * b / hz / s
  printf "kv idle:   %.3f%% of one core over %d s (%d ticks of %d Hz)\n", kv, s, k, hz
  printf "sleep:     %.3f%% of one core over %d s\n", base, s
  printf "kv - sleep: %.3f percentage points\n", kv - base
  printf "kv wake-ups: %.1f a second; context switches of all its threads %.1f a second (sleep: 1 in %d s)\n", w / s, a / s, s
}'
