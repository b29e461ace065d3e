#!/usr/bin/env python3
"""Time from kv's start to its first full status screen against kv-sim --fast.

kv runs on a pty of this script, which timestamps everything kv writes and
notes when the last of the status screen's handset fields (the ESN, the
software version, the phone state) has been written; kv-sim's --fast answers
at once. Runs RUNS times (default 3) and prints the median with min and max,
beside the loop period (10.3 ms) that one polling pass takes at the least.

    bench/first_screen.py [BUILD_DIR] [RUNS]
"""
import fcntl, os, pty, select, struct, subprocess, sys, tempfile, termios, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build"))
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
want = [b"9F3A1C42", b"KVSIM100", b"4145"]


def one_run():
    d = tempfile.mkdtemp()
    link = os.path.join(d, "link")
    sim = subprocess.Popen([os.path.join(build, "kv-sim"), "--pty", "--link-file", link, "--quiet", "--fast"],
                           stdout=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(link) and os.path.getsize(link) > 0:
            break
        time.sleep(0.01)
    with open(link) as f:
        port = f.read().strip()
    with open(os.path.join(d, "kv.ini"), "w") as f:
        f.write("model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port %s\n" % port)
    t0 = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(d)
        os.environ["TERM"] = "xterm"
        os.execv(os.path.join(build, "kv"), ["kv"])
    seen = {}
    out = b""
    deadline = t0 + 10
    first_out = None
    while len(seen) < len(want) and time.monotonic() < deadline:
        r, _, _ = select.select([fd], [], [], 0.5)
        if not r:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        now = time.monotonic()
        if first_out is None:
            first_out = now
        out += chunk
        for w in want:
            if w not in seen and w in out:
                seen[w] = now
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    sim.terminate()
    sim.wait()
    if len(seen) < len(want):
        sys.stderr.write("seen %r; output ends %r\n" % (list(seen), out[-600:]))
        return None
    return (max(seen.values()) - t0) * 1000, (first_out - t0) * 1000


def med(v):
    v = sorted(v)
    return "%.1f [%.1f..%.1f]" % (v[len(v) // 2], v[0], v[-1])


res = [r for r in (one_run() for _ in range(runs)) if r]
if not res:
    print("no full status screen within 10 s")
    sys.exit(1)
print("first full status screen, ms after kv's start:          %s (median [min..max] of %d)" % (med([r[0] for r in res]), len(res)))
print("kv's first output, ms after its start:                 %s" % med([r[1] for r in res]))
print("two polling passes take at the least 20.6 ms (2 x 3 ticks)")
