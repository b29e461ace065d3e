#!/usr/bin/env bash
# kv's processor use while it idles, beside `sleep` as the baseline, both
# measured the same way over the same time.
#   bench/idle_cpu.sh [SECONDS] [KV_BINARY] [KEYS...]
# kv runs in a detached 80x25 tmux pane in a scratch folder whose kv.ini names a
# handset port that does not exist (or KV_INI, if set, as the kv.ini text).
# KEYS are sent to kv first (for example F8 to idle on the command screen).
set -euo pipefail
secs=${1:-60}
kv=${2:-$(dirname "$0")/../build/kv}
shift 2 2>/dev/null || shift $#
kv=$(realpath "$kv")
hz=$(getconf CLK_TCK)
dir=$(mktemp -d)
sock="kvbench$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
printf '%s\n' "${KV_INI:-model kv_lite
protocol async
handset_port /dev/kv-no-such-port}" > "$dir/kv.ini"

# Context switches of every thread of a process, then of those that are no
# task (interrupt level and the stall watch): the process sleeps when they
# sleep, so each of theirs is a wake-up of the process; a task's own are
# hand-overs inside one.
wakeups() {
  cat /proc/"$1"/task/*/status | awk '/^Name:/ {task = $2 == "kv-task"}
    /ctxt_switches/ {all += $2; if (!task) own += $2} END {print all + 0, own + 0}'
}

cpu_ticks() {  # utime + stime of a process and its waited-for children
  awk '{print $14 + $15 + $16 + $17}' "/proc/$1/stat"
}

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" "exec $kv"
tmux -L "$sock" set-option -g status off >/dev/null
pid=$(tmux -L "$sock" list-panes -F '#{pane_pid}')
for k in "$@"; do tmux -L "$sock" send-keys "$k"; done
sleep 2  # past start-up
# The baseline runs beside kv over the same interval: a shell that sleeps and
# then reports its own and its child's processor time.
sh -c "sleep $secs; cat /proc/\$\$/stat" > "$dir/base.stat" & bpid=$!
k0=$(cpu_ticks "$pid")
read -r a0 w0 <<< "$(wakeups "$pid")"
wait "$bpid"
k1=$(cpu_ticks "$pid")
read -r a1 w1 <<< "$(wakeups "$pid")"
b1=$(awk '{print $14 + $15 + $16 + $17}' "$dir/base.stat"); b0=0
awk -v k=$((k1 - k0)) -v b=$((b1 - b0)) -v s="$secs" -v hz="$hz" -v w=$((w1 - w0)) -v a=$((a1 - a0)) 'BEGIN {
  kv = 100 * k / hz / s; base = 100 * b / hz / s
  printf "kv idle:   %.3f%% of one core over %d s (%d ticks of %d Hz)\n", kv, s, k, hz
  printf "sleep:     %.3f%% of one core over %d s\n", base, s
  printf "kv - sleep: %.3f percentage points\n", kv - base
  printf "kv wake-ups: %.1f a second; context switches of all its threads %.1f a second (sleep: 1 in %d s)\n", w / s, a / s, s
}'
