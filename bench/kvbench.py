"""What the bench scripts in Python share: kv-sim on a pty, kv on a pty of
the script with every output chunk timestamped, kv-sim's record on the same
clock, kv's output rendered as a terminal shows it, and medians.

Every time is in nanoseconds on CLOCK_MONOTONIC (time.monotonic_ns), the
clock of kv-sim's record too.
"""
import fcntl, os, pty, select, signal, struct, subprocess, sys, tempfile, termios, time

ROWS, COLS = 25, 80


def build_dir(argv, i):
    """The build folder: argv[i], else build/ beside bench/."""
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.abspath(argv[i] if len(argv) > i else os.path.join(here, "..", "build"))


def wait_for(cond, secs, what):
    deadline = time.monotonic() + secs
    while not cond():
        if time.monotonic() > deadline:
            raise RuntimeError("no %s within %g s" % (what, secs))
        time.sleep(0.005)


class Sim:
    """kv-sim on a pty in folder d, with its record in d/sim.rec; kv.ini in d names its port."""

    def __init__(self, build, d, *opts, rate="38.4k"):
        self.dir = d
        self.record = os.path.join(d, "sim.rec")
        link = os.path.join(d, "link")
        self.proc = subprocess.Popen([os.path.join(build, "kv-sim"), "--pty", "--link-file", link, "--quiet",
                                      "--record", self.record] + list(opts), stdout=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(link) and os.path.getsize(link) > 0, 10, "kv-sim pty")
        with open(link) as f:
            self.port = f.read().strip()
        with open(os.path.join(d, "kv.ini"), "w") as f:
            f.write("model kv_lite\nprotocol async\nasync_baudrate %s\nhandset_port %s\n" % (rate, self.port))

    def stop(self):
        self.proc.terminate()
        self.proc.wait()

    def events(self):
        """(ns, event, value words) of the record."""
        base, out = 0, []
        with open(self.record) as f:
            for line in f:
                w = line.split()
                if len(w) < 2:
                    continue
                if w[1] == "clock":
                    base = int(w[2])
                else:
                    out.append((base + round(float(w[0]) * 1e9), w[1], w[2:]))
        return out

    def requests(self):
        """(request code, ns when kv-sim had it), in order."""
        return [(int(v[0], 16), ns) for ns, ev, v in self.events() if ev == "req"]

    def answers(self):
        """(request code, ns when the answer's last byte went on the line), in order."""
        code, queued, out = None, [], []
        for ns, ev, v in self.events():
            if ev == "req":
                code = int(v[0], 16)
            elif ev in ("answer", "bad"):
                queued.append(code)
            elif ev == "garbage":
                queued.append(None)
            elif ev == "wire" and queued:
                c = queued.pop(0)
                if c is not None:
                    out.append((c, ns))
            elif ev == "flush":
                queued = []
        return out


class Term:
    """A program on a pty of this script, 80x25, in folder d; chunks holds (ns, bytes) of all it wrote."""

    def __init__(self, argv, d):
        self.t0 = time.monotonic_ns()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
            os.chdir(d)
            os.environ["TERM"] = "xterm"
            os.execv(argv[0], argv)
        self.chunks = []
        self.open = True

    def read(self, secs, done=None):
        """Reads the output for secs seconds, or until done(self) says so."""
        read_all([self], secs, done and (lambda: done(self)))

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def Kv(build, d):
    return Term([os.path.join(build, "kv")], d)


def read_all(terms, secs, done=None):
    """Reads the output of every term for secs seconds, or until done() says so."""
    end = time.monotonic() + secs
    while time.monotonic() < end and not (done and done()):
        fds = [t.fd for t in terms if t.open]
        if not fds:
            break
        for fd in select.select(fds, [], [], 0.2)[0]:
            t = next(t for t in terms if t.fd == fd)
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if chunk:
                t.chunks.append((time.monotonic_ns(), chunk))
            else:
                t.open = False  # the program ended


def screens(chunks):
    """(ns, screen) after each chunk; the screen is a pyte.Screen, the same object each time."""
    import pyte  # Debian's python3-pyte
    screen = pyte.Screen(COLS, ROWS)
    stream = pyte.ByteStream(screen)
    for ns, chunk in chunks:
        stream.feed(chunk)
        yield ns, screen


def text(screen, row, col, width):
    line = screen.buffer[row]
    return "".join(line[c].data for c in range(col, col + width))


def run_in_tmp(fn, *args):
    """fn(d, *args) in a scratch folder."""
    with tempfile.TemporaryDirectory() as d:
        return fn(d, *args)


def pct(sorted_values, p):
    v = sorted_values
    return v[min(len(v) - 1, int(p / 100 * len(v)))]


def spread(values, fmt="%.1f"):
    """'median [min..max]'."""
    v = sorted(values)
    if not v:
        return "-"
    return (fmt + " [" + fmt + ".." + fmt + "]") % (v[len(v) // 2], v[0], v[-1])


def need_pyte():
    try:
        __import__("pyte")
    except ImportError:
        sys.exit("needs python3-pyte (Debian) and /usr/bin/python3")
