#!/usr/bin/env python3
"""How soon a field written by a polling step reaches the terminal.

kv runs on a pty of this script against kv-sim, whose handset clock is the
computer's clock, on the status screen. Each second the handset's time
answer changes, and kv redraws the seconds digit of the time field (row 2,
column 78). This script timestamps kv's output and takes, for every new
second S, the delay from the start of S to the output that draws it. That
delay holds the wait for the next time request (at most one polling pass)
plus the time from the answer to the terminal. Prints the median and the
99th percentile for kv-sim paced at 38400 bit/s and with --fast, each over
SECONDS (default 30), RUNS times (default 3).

    bench/answer_latency.py [BUILD_DIR] [SECONDS] [RUNS]
"""
import fcntl, os, pty, select, struct, subprocess, sys, tempfile, termios, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build"))
secs = float(sys.argv[2]) if len(sys.argv) > 2 else 30
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
MARK = b"\x1b[2;78H"


def one_run(fast):
    d = tempfile.mkdtemp()
    link = os.path.join(d, "link")
    args = [os.path.join(build, "kv-sim"), "--pty", "--link-file", link, "--quiet"] + (["--fast"] if fast else [])
    sim = subprocess.Popen(args, stdout=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(link) and os.path.getsize(link) > 0:
            break
        time.sleep(0.01)
    with open(link) as f:
        port = f.read().strip()
    with open(os.path.join(d, "kv.ini"), "w") as f:
        f.write("model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port %s\n" % port)
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(d)
        os.environ["TERM"] = "xterm"
        os.execv(os.path.join(build, "kv"), ["kv"])
    delays = []
    start = time.time()
    last_sec = None
    tail = b""
    while time.time() - start < secs + 2:
        r, _, _ = select.select([fd], [], [], 0.5)
        if not r:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        now = time.time()
        data = tail + chunk
        tail = data[-len(MARK):]
        if time.time() - start < 2 or MARK not in data:
            continue  # start-up, or no seconds digit drawn
        sec = int(now)
        if sec != last_sec:
            last_sec = sec
            delays.append((now - sec) * 1000)
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    sim.terminate()
    sim.wait()
    return sorted(delays)


def pct(v, p):
    return v[min(len(v) - 1, int(p / 100 * len(v)))]


for fast in (False, True):
    med, p99 = [], []
    for _ in range(runs):
        v = one_run(fast)
        if v:
            med.append(pct(v, 50))
            p99.append(pct(v, 99))
    med.sort()
    p99.sort()
    name = "kv-sim --fast" if fast else "kv-sim paced  "
    print("%s: delay from the new second to its digit on the terminal, ms: median %.1f [%.1f..%.1f], "
          "99th percentile %.1f [%.1f..%.1f] (medians of %d runs [min..max])"
          % (name, med[len(med) // 2], med[0], med[-1], p99[len(p99) // 2], p99[0], p99[-1], len(med)))
