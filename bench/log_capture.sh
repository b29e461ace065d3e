#!/usr/bin/env bash
# Log capture from kv-sim on a pty with every kind enabled: packets recorded
# against packets sent, the share of the line's bytes (one direction, at the
# rate's 10 bits a byte) that carry log data, and kv's processor use beside a
# `sleep` baseline over the same interval.
#   bench/log_capture.sh [SECONDS] [RATE] [LOG_SCALE] [BUILD_DIR]
# RATE is 38400 or 115200; LOG_SCALE multiplies kv-sim's packet rates (its
# packet sizes stay the usual ones) so that the line can be filled.
set -euo pipefail
secs=${1:-600}
rate=${2:-38400}
scale=${3:-4}
build=$(realpath "${4:-$(dirname "$0")/../build}")
hz=$(getconf CLK_TCK)
dir=$(mktemp -d)
sock="kvlogbench$$"
case "$rate" in 38400) ini_rate=38.4k ;; 115200) ini_rate=115.2k ;; *) echo "rate: 38400 or 115200" >&2; exit 2 ;; esac
printf 'esn 1A2B3C4D\nnumber 1 8585550199\nrf cdma\npilot 84 -4 0\npilot 120 -9 0\nmessage-rate 0\nat 1 dial 5551234\n' > "$dir/s.scn"
"$build/kv-sim" --pty --link-file "$dir/sim.link" --rate "$rate" --seed 7 --scenario "$dir/s.scn" \
  --sent-log "$dir/sent.bin" --log-scale "$scale" --quiet & sim=$!
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; kill $sim 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 50); do [ -f "$dir/sim.link" ] && break; sleep 0.1; done
printf 'model kv_lite\nprotocol async\nasync_baudrate %s\nhandset_port %s\n' "$ini_rate" "$(cat "$dir/sim.link")" > "$dir/kv.ini"
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$dir" "LANG=C.UTF-8 exec $build/kv"
tmux -L "$sock" set-option -g status off >/dev/null
pid=$(tmux -L "$sock" list-panes -F '#{pane_pid}')
sleep 3
tmux -L "$sock" send-keys F8
tmux -L "$sock" send-keys -l 'logmask 0xFFFFFFFF'; tmux -L "$sock" send-keys Enter
tmux -L "$sock" send-keys -l 'logging on'; tmux -L "$sock" send-keys Enter
sleep 1
tmux -L "$sock" send-keys F9
sleep 1
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
s0=$(stat -c %s "$dir/sent.bin")
sh -c "sleep $secs; cat /proc/\$\$/stat" > "$dir/base.stat" & bpid=$!
k0=$(cpu "$pid")
wait "$bpid"
k1=$(cpu "$pid")
s1=$(stat -c %s "$dir/sent.bin")
tmux -L "$sock" send-keys C-F10
for _ in $(seq 100); do tmux -L "$sock" has-session 2>/dev/null || break; sleep 0.1; done
b=$(awk '{print $14 + $15 + $16 + $17}' "$dir/base.stat")
python3 - "$dir" "$s0" "$s1" "$secs" "$rate" "$((k1 - k0))" "$b" "$hz" <<'PY'
import glob, sys
d, s0, s1, secs, rate, k, b, hz = sys.argv[1], *map(int, sys.argv[2:])
def split(buf, i=0):
    out = []
    while i + 2 <= len(buf):
        n = buf[i] | buf[i + 1] << 8
        if n < 12 or i + n > len(buf): break
        out.append(buf[i:i + n]); i += n
    return out
sent = split(open(d + "/sent.bin", "rb").read())
logs = glob.glob(d + "/M*")
got = split(open(logs[0], "rb").read(), 123) if logs else []
k0 = next((i for i, p in enumerate(sent) if got and p == got[0]), len(sent))
lost = sum(1 for p in sent[:k0] if p[2] not in (11, 15))
same = all(a == b for a, b in zip(got, sent[k0:]))
print(f"rate {rate} bit/s, {secs} s measured, every kind enabled")
print(f"packets sent while logging: {len(sent) - k0}, recorded: {len(got)}, lost: {len(sent) - k0 - len(got) + lost}, in order and equal: {same}")
print(f"log bytes on the line: {s1 - s0} of {secs * rate // 10} ({100 * (s1 - s0) / (secs * rate / 10):.1f}%)")
print(f"kv CPU: {100 * k / hz / secs:.2f}% of one core; sleep baseline {100 * b / hz / secs:.2f}%")
PY
