#!/usr/bin/python3
"""How soon a field written by a polling step reaches the terminal.

kv runs on a pty of this script, on the status screen, against kv-sim whose
clock steps one second with every time answer (--time-step 1), so that every
time answer changes the time field. kv-sim's record says when each answer's
last byte went on the line; this script timestamps every chunk kv writes
(both on CLOCK_MONOTONIC), renders the chunks as a terminal would, and takes
for each time answer the delay from its last byte to the first output after
which the time field shows it (or a later one). Prints the median and the
99th percentile for kv-sim paced at 38400 bit/s and with --fast, each over
SECONDS (default 20), RUNS times (default 3), and how many answers were never
shown because a newer one overtook them. Beside it, in the same run and
the same way, bench/poll_baseline --draw-time against its own kv-sim: the
same exchanges, and each time answer written where kv shows it, at once.

    bench/answer_latency.py [BUILD_DIR] [SECONDS] [RUNS]
"""
import os, re, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvbench

kvbench.need_pyte()
build = kvbench.build_dir(sys.argv, 1)
secs = float(sys.argv[2]) if len(sys.argv) > 2 else 20
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
EPOCH = 536000000  # handset time of the first answer, seconds since 6 Jan 1980
CMD_TIME = 0x1D
TIME_RE = re.compile(r"(\d\d):(\d\d):(\d\d)")
WARM_UP_NS = 1_000_000_000  # start-up left out


def shown(screen):
    """Which time answer the time field shows (the n-th from 0), or None."""
    m = TIME_RE.search(kvbench.text(screen, 1, 60, 19))
    if not m:
        return None
    sod = int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3])
    return (sod - EPOCH % 86400) % 86400


def delays(term, sim):
    """The delays of one run, ms, sorted, and the answers overtaken before drawn."""
    wired = [ns for code, ns in sim.answers() if code == CMD_TIME]
    # Every rise of the value shown, with its time.
    rises, top = [], -1
    for ns, screen in kvbench.screens(term.chunks):
        n = shown(screen)
        if n is not None and top < n < len(wired) + 1000:
            top = n
            rises.append((ns, n))
    shown_exactly = {n for _, n in rises}
    out, skipped, j = [], 0, 0
    for n, w in enumerate(wired):
        while j < len(rises) and rises[j][1] < n:
            j += 1
        if j == len(rises):
            break  # not drawn before the end
        if w - term.t0 < WARM_UP_NS:
            continue
        if rises[j][0] < w:
            sys.exit("time answer %d drawn before kv-sim sent it: the clocks disagree" % n)
        out.append((rises[j][0] - w) / 1e6)
        skipped += n not in shown_exactly
    return sorted(out), skipped


def one_run(d, fast):
    """kv and poll_baseline side by side, each against its own kv-sim."""
    opts = ["--time", str(EPOCH), "--time-step", "1"] + (["--fast"] if fast else [])
    os.mkdir(d + "/kv")
    os.mkdir(d + "/base")
    sims = [kvbench.Sim(build, d + "/kv", *opts), kvbench.Sim(build, d + "/base", *opts)]
    terms = [kvbench.Kv(build, d + "/kv"),
             kvbench.Term([os.path.join(build, "bench", "poll_baseline"), "--draw-time", sims[1].port, str(secs + 2)],
                          d + "/base")]
    try:
        kvbench.read_all(terms, secs + 1)
    finally:
        for t in terms + sims:
            t.stop()
    return [delays(t, s) for t, s in zip(terms, sims)]


for fast in (False, True):
    res = [kvbench.run_in_tmp(one_run, fast) for _ in range(runs)]
    name = "kv-sim --fast" if fast else "kv-sim paced "
    print("%s, time answer's last byte to the terminal, ms (median [min..max] of %d runs):" % (name, runs))
    for who, k in (("kv", 0), ("poll_baseline --draw-time", 1)):
        v = [r[k] for r in res]
        if not all(d for d, _ in v):
            sys.exit("%s: no time answer reached the terminal" % who)
        print("  %-26s median %s, 99th percentile %s, max %s; %s answers, %s overtaken before drawn"
              % (who, kvbench.spread([kvbench.pct(d, 50) for d, _ in v], "%.2f"),
                 kvbench.spread([kvbench.pct(d, 99) for d, _ in v], "%.2f"),
                 kvbench.spread([d[-1] for d, _ in v], "%.2f"), kvbench.spread([len(d) for d, _ in v], "%d"),
                 kvbench.spread([s for _, s in v], "%d")))
