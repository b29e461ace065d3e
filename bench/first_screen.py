#!/usr/bin/python3
"""Time from kv's start to its first full status screen against kv-sim --fast.

kv runs on a pty of this script, which timestamps every chunk kv writes and
renders the chunks as a terminal would. The status screen is full once every
field in the table below shows the handset's value: a cell of it that is
neither blank nor what kv shows there without a handset (taken from a run of
kv without one in the same invocation), and no fewer characters than at the
end of the run for a one-line field. A field the handset leaves as it is without
one cannot be told from the terminal and is left out (listed). kv-sim's
record gives the start of each polling pass (its debug message request) on
the same clock. Runs RUNS times (default 5) and prints the median with min
and max of the full screen, of each field, and of the start of kv's passes.
The graphs are drawn from log packets, which the handset raises at its own
rate: they are quoted apart. With BASE_BUILD_DIR, that build's kv runs too,
each of its runs beside one of BUILD_DIR's (in turns), and the two are
compared.

    bench/first_screen.py [BUILD_DIR] [RUNS] [BASE_BUILD_DIR]
"""
import os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kvbench

kvbench.need_pyte()
build = kvbench.build_dir(sys.argv, 1)
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
base = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
PASS_NS = 3 * 4096 / 1193182 * 1e9  # the loop's period: 3 ticks
CMD_MESSAGES = 0x1F  # the first request of every pass

# The status screen's handset fields: name, row, column, width, height (0-based).
FIELDS = [
    ("time", 1, 61, 17, 1), ("software", 3, 16, 5, 1), ("version", 3, 25, 8, 1), ("ESN", 3, 53, 8, 1),
    ("compiled", 4, 16, 17, 1), ("analog #", 4, 53, 14, 1), ("released", 5, 16, 17, 1),
    ("digital #", 5, 53, 14, 1), ("SCM", 6, 16, 8, 1), ("slot cycle", 7, 15, 4, 1), ("VOC", 7, 28, 5, 1),
    ("phone state", 8, 40, 25, 1), ("CAI", 8, 8, 3, 1), ("model", 8, 18, 3, 1), ("ID", 8, 28, 2, 1),
    ("decod", 9, 10, 2, 1), ("inter", 9, 20, 2, 1), ("demod", 9, 30, 2, 1), ("mode", 12, 10, 7, 1),
    ("entry", 13, 10, 20, 1), ("SID", 14, 9, 6, 1), ("chn", 14, 27, 5, 1), ("state", 15, 11, 14, 1),
    ("cell", 16, 11, 8, 1), ("code", 16, 27, 2, 1), ("frames", 17, 11, 5, 1), ("NID", 17, 27, 4, 1),
    ("locaid", 18, 11, 4, 1), ("RSSI", 18, 27, 4, 1), ("analog power", 19, 27, 2, 1),
    ("word syncs", 20, 27, 4, 1), ("corrected", 21, 27, 4, 1), ("bad frames", 22, 27, 4, 1),
    ("pilot graph", 10, 38, 31, 13), ("finger graph", 6, 73, 5, 17),
]
LOGGED = ("pilot graph", "finger graph")  # drawn from log packets, not from a polling answer


def field_texts(screen):
    return {name: "\n".join(kvbench.text(screen, r + i, c, w) for i in range(h)) for name, r, c, w, h in FIELDS}


def shows_handset(text, empty, final):
    """A cell that differs from the screen without a handset and is not blank
    (a cell not drawn yet is blank); a one-line field also as long as at the end
    (not cut by a chunk's end)."""
    if not any(a != b and a != " " for a, b in zip(text, empty)):
        return False
    return "\n" in text or len(text.replace(" ", "")) >= len(final.replace(" ", ""))


def key_line_shown(term):
    return b"F1:Hlp" in b"".join(c for _, c in term.chunks)


def without_handset(d, build):
    """The fields as kv shows them with no handset."""
    with open(os.path.join(d, "kv.ini"), "w") as f:
        f.write("model kv_lite\nprotocol async\nhandset_port /dev/kv-no-such-port\n")
    kv = kvbench.Kv(build, d)
    try:
        kv.read(10, key_line_shown)
        kv.read(0.3)  # a refresh after the first draw
    finally:
        kv.stop()
    screen = None
    for _, screen in kvbench.screens(kv.chunks):
        pass
    return field_texts(screen)


def one_run(d, build, empty):
    sim = kvbench.Sim(build, d, "--fast")
    kv = kvbench.Kv(build, d)
    try:
        kv.read(2)
    finally:
        kv.stop()
        sim.stop()
    final = {}
    for _, screen in kvbench.screens(kv.chunks):
        final = field_texts(screen)
    told = [n for n in empty if final[n] != empty[n]]
    full = {}
    for ns, screen in kvbench.screens(kv.chunks):
        t = field_texts(screen)
        for n in told:
            if n not in full and shows_handset(t[n], empty[n], final[n]):
                full[n] = (ns - kv.t0) / 1e6
        if len(full) == len(told):
            break
    passes = [(ns - kv.t0) / 1e6 for code, ns in sim.requests() if code == CMD_MESSAGES][:4]
    if not passes:
        sys.exit("kv sent no request")
    return full, told, [(kv.chunks[0][0] - kv.t0) / 1e6] + passes


def report(build, res):
    """The figures of one build's runs; returns the median full screen after start."""
    told = res[0][1]
    left_out = [n for n, *_ in FIELDS if n not in told]
    missing = {n for full, t, _ in res for n in t if n not in full}
    if missing or any(t != told for _, t, _ in res):
        sys.exit("not every field was shown: %s" % ", ".join(sorted(missing)) if missing else "runs disagree on the fields")
    polled = [max(v for n, v in full.items() if n not in LOGGED) for full, _, _ in res]
    print("%s:" % build)
    print("first full status screen (every polled field), ms after kv's start: %s; after its first request: %s "
          "(median [min..max] of %d runs against kv-sim --fast)"
          % (kvbench.spread(polled), kvbench.spread([w - p[1] for w, (_, _, p) in zip(polled, res)]), len(res)))
    print("two polling passes: %.1f ms (2 x 3 ticks)" % (2 * PASS_NS / 1e6))
    print("with the graphs too (log packets the handset raises at its own rate): %s"
          % kvbench.spread([max(full.values()) for full, _, _ in res]))
    print("  kv's first output:                         %s" % kvbench.spread([p[0] for _, _, p in res]))
    for k in range(1, 5):
        v = [p[k] for _, _, p in res if len(p) > k]
        print("  pass %d began (its debug message request): %s" % (k, kvbench.spread(v)))
    print("each field, ms after start (latest first):")
    for n in sorted(told, key=lambda n: -sorted(f[n] for f, _, _ in res)[len(res) // 2]):
        print("  %-13s %s" % (n, kvbench.spread([full[n] for full, _, _ in res])))
    print("the same with and without a handset, so not told apart: %s" % (", ".join(left_out) or "none"))
    return sorted(polled)[len(polled) // 2]


builds = [build] + ([base] if base else [])
empty = {b: kvbench.run_in_tmp(without_handset, b) for b in builds}
res = {b: [] for b in builds}
for _ in range(runs):
    for b in builds:  # in turns, so that both meet the same load
        res[b].append(kvbench.run_in_tmp(one_run, b, empty[b]))
full = {b: report(b, res[b]) for b in builds}
if base:
    print("full screen after start: %.2f of the base build's (medians %.1f / %.1f ms)"
          % (full[build] / full[base], full[build], full[base]))
