#!/usr/bin/env bash
# The position task's poll period, measured at the unit over a minute: kv in a
# detached tmux pane polls a stand-in GPS receiver on a pty (this script's
# own, in Python), which timestamps every poll and answers it as a TAIP unit
# at 4800 bit/s would (39 characters, about 81 ms), or (NO_ANSWER=1) stays
# silent. Printed: polls, mean and spread of the intervals, the drift of the
# last poll against a 300-tick (1.0299 s) clock started at the first, and the
# interval less the unit's answer time: the period runs from the answer (or
# from the time-out of a silent unit's wait), so that part is 300 ticks.
#   bench/nav_poll_period.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
secs=${1:-60}
build=$(realpath "${2:-$(dirname "$0")/../build}")
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_init poll

python3 - "$dir" "$secs" "${NO_ANSWER:-0}" > "$dir/result" <<'PY' &
import os, pty, sys, time, tty
d, secs, silent = sys.argv[1], float(sys.argv[2]), sys.argv[3] == "1"
master, slave = pty.openpty()
tty.setraw(slave)
os.symlink(os.ttyname(slave), d + "/nav")
polls, buf, end = [], b"", None
answer = b">RPV43200+3288000-11723000030090" + b"12;*00<"
answer_s = 0 if silent else len(answer) * 10 / 4800
while True:
    now = time.monotonic()
    if end is not None and now > end:
        break
    r = os.read(master, 64) if __import__("select").select([master], [], [], 0.2)[0] else b""
    buf += r
    while b">qpv<" in buf:
        buf = buf.split(b">qpv<", 1)[1]
        t = time.monotonic()
        polls.append(t)
        if end is None:
            end = t + secs
        if not silent:
            time.sleep(answer_s)
            os.write(master, answer)
iv = [b - a for a, b in zip(polls, polls[1:])]
tick = 4096 / 1193182
mean = sum(iv) / len(iv)
spread = (sum((x - mean) ** 2 for x in iv) / len(iv)) ** 0.5
drift = (polls[-1] - polls[0]) - len(iv) * 300 * tick
print(f"polls {len(polls)} over {polls[-1] - polls[0]:.2f} s: interval mean {mean:.4f} s "
      f"({mean / tick:.1f} ticks), spread {spread * 1000:.1f} ms, "
      f"drift against 300 ticks {drift:+.3f} s ({drift / len(iv) * 1000:+.1f} ms a poll); "
      f"less the answer's {answer_s * 1000:.1f} ms: {(mean - answer_s) / tick:.1f} ticks")
PY
unit=$!
bench_pids+=("$unit")
bench_wait 10 test -e "$dir/nav" || { echo "no GPS pty" >&2; exit 1; }
mkdir -p "$dir/kv"
printf 'model kv_lite\nprotocol async\nhandset_port %s\nnav_port %s\ngps\n' \
  "$dir/no-handset" "$dir/nav" > "$dir/kv/kv.ini"
bench_kv kv
wait "$unit"
cat "$dir/result"
