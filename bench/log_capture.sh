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
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_init logbench
case "$rate" in 38400 | 115200) ;; *) echo "rate: 38400 or 115200" >&2; exit 2 ;; esac
printf 'esn 1A2B3C4D\nnumber 1 8585550199\nrf cdma\npilot 84 -4 0\npilot 120 -9 0\nmessage-rate 0\nat 1 dial 5551234\n' > "$dir/s.scn"
bench_sim log "$rate" --seed 7 --scenario "$dir/s.scn" --sent-log "$dir/sent.bin" --log-scale "$scale" \
  --record "$dir/sim.rec"
BENCH_KV_ENV=LANG=C.UTF-8 bench_kv log
pid=${kv_pid[log]}
sleep 3  # past start-up
bench_wait 10 bench_key_line log || { echo "kv: no key line" >&2; exit 1; }
send() { tmux -L "$sock" send-keys -t s:log "$@"; }
send F8
send -l 'logmask 0xFFFFFFFF'; send Enter
send -l 'logging on'; send Enter
sleep 1
send F9
sleep 1
s0=$(stat -c %s "$dir/sent.bin")
bench_sleep_start "$secs" "$dir/base.stat"
k0=$(bench_ticks "$pid")
wait "$bench_sleep_pid"
k1=$(bench_ticks "$pid")
s1=$(stat -c %s "$dir/sent.bin")
send C-F10
bench_wait 10 bench_gone "$pid" || true
b=$(bench_sleep_ticks "$dir/base.stat")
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
logs = glob.glob(d + "/log/M*")
got = split(open(logs[0], "rb").read(), 123) if logs else []
k0 = next((i for i, p in enumerate(sent) if got and p == got[0]), len(sent))
lost = sum(1 for p in sent[:k0] if p[2] not in (11, 15))
same = all(a == b for a, b in zip(got, sent[k0:]))
print(f"rate {rate} bit/s, {secs} s measured, every kind enabled")
print(f"packets sent while logging: {len(sent) - k0}, recorded: {len(got)}, lost: {len(sent) - k0 - len(got) + lost}, in order and equal: {same}")
print(f"log bytes on the line: {s1 - s0} of {secs * rate // 10} ({100 * (s1 - s0) / (secs * rate / 10):.1f}%)")
print(f"kv CPU: {100 * k / hz / secs:.2f}% of one core; sleep baseline {100 * b / hz / secs:.2f}%")
PY
python3 "$(dirname "$0")/log_line_share.py" "$dir/sim.rec" "$rate"
