#!/usr/bin/env python3
"""Where the handset-to-console line's time goes during a log capture, from
kv-sim's --record: log data, the fetch answers' own header and framing, each
of the other polls of a pass, the main loop's sleeps, kv's turn-around (with
the next request's own time on the line: kv-sim records a request when its
last byte has arrived) and kv-sim's answer latency, as shares of the time
recorded.
    bench/log_line_share.py RECORD RATE [SKIP_SECONDS]"""
import sys


def main():
    path, rate = sys.argv[1], int(sys.argv[2])
    skip = float(sys.argv[3]) if len(sys.argv) > 3 else 6.0
    byte_s = 10.0 / rate
    exchanges, cur = [], None  # [request time, code, answer bytes, last byte time]
    for line in open(path):
        f = line.split()
        if len(f) < 2:
            continue
        try:
            t = float(f[0])
        except ValueError:
            continue  # the header line
        if f[1] == "req":
            cur = [t, f[2], 0, None]
        elif f[1] == "answer" and cur:
            cur[2] = int(f[-1])
        elif f[1] == "wire" and cur:
            cur[3] = t
            exchanges.append(cur)
            cur = None
    exchanges = [x for x in exchanges if x[0] > skip]  # start-up left out
    if len(exchanges) < 2:
        print("line share: too few exchanges recorded")
        return
    span = exchanges[-1][3] - exchanges[0][0]
    share = {}

    def add(what, seconds):
        share[what] = share.get(what, 0.0) + seconds

    names = {"1F": "debug-message poll", "1D": "time poll"}
    for i, (t_req, code, size, t_end) in enumerate(exchanges):
        on_line = size * byte_s
        if code == "10":  # 4-byte header, 2-byte FCS, flag
            add("fetch header and framing", 7 * byte_s)
            add("log data", on_line - 7 * byte_s)
        else:
            add(names.get(code, "status, version, phone state polls"), on_line)
        add("kv-sim's answer latency", t_end - t_req - on_line)
        if i + 1 < len(exchanges):
            gap = exchanges[i + 1][0] - t_end
            add("main loop's sleeps" if gap > 0.003 else "kv's turn-around and the request", gap)
    print(f"line time over {span:.0f} s, {len(exchanges)} exchanges:")
    for what, seconds in sorted(share.items(), key=lambda kv: -kv[1]):
        print(f"  {what}: {100 * seconds / span:.1f}%")


main()
