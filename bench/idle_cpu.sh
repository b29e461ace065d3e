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
wait "$bpid"
k1=$(cpu_ticks "$pid")
b1=$(awk '{print $14 + $15 + $16 + $17}' "$dir/base.stat"); b0=0
awk -v k=$((k1 - k0)) -v b=$((b1 - b0)) -v s="$secs" -v hz="$hz" 'BEGIN {
  kv = 100 * k / hz / s; base = 100 * b / hz / s
  printf "kv idle:   %.3f%% of one core over %d s (%d ticks of %d Hz)\n", kv, s, k, hz
  printf "sleep:     %.3f%% of one core over %d s\n", base, s
  printf "kv - sleep: %.3f percentage points\n", kv - base
}'
