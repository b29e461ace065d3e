#!/usr/bin/env python3
"""Log capture killed again and again, as in the field.

kv captures from kv-sim on a pty (every kind enabled) in one folder; each run
ends at a random moment with SIGKILL, or now and then with an orderly exit
(Ctrl-F10, SIGTERM, SIGHUP, SIGINT), and kv starts again in the same folder.
After each run the log it left (recovered at the next start, or saved at the
exit) must hold the 123-byte snapshot, then exactly the packets kv-sim sent to
that run from the first one recorded on, in order, at most the one in flight
missing at a kill; its name is the automatic one; kvlog check, list and export
read it whole.

  bench/log_kill_loop.py [--runs N] [--rate 38400|115200] [--scale S] [--build DIR]
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ap = argparse.ArgumentParser()
ap.add_argument("--runs", type=int, default=24)
ap.add_argument("--rate", type=int, default=38400, choices=(38400, 115200))
ap.add_argument("--scale", type=int, default=4)
ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
ap.add_argument("--seed", type=int, default=1)
ap.add_argument("--keep", action="store_true", help="keep the folder")
args = ap.parse_args()
build = os.path.realpath(args.build)
rnd = random.Random(args.seed)
d = tempfile.mkdtemp(prefix="kvkill")
sock = f"kvkill{os.getpid()}"
sent_path = os.path.join(d, "sent.bin")
sim = None


def tmux(*a, check=False):
    return subprocess.run(["tmux", "-L", sock, *a], capture_output=True, text=True, check=check)


def wait(pred, secs):
    end = time.monotonic() + secs
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.05)
    return pred()


def screen():
    return tmux("capture-pane", "-p", "-t", "s:kv").stdout


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie of tmux's is gone for our purpose.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def split(buf, i=0):
    out = []
    while i + 2 <= len(buf):
        n = buf[i] | buf[i + 1] << 8
        if n < 12 or i + n > len(buf):
            break
        out.append(buf[i:i + n])
        i += n
    return out, i


def sent_bytes():
    try:
        with open(sent_path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def logs():
    return {n for n in os.listdir(d) if n.startswith("M")}


faults = []


def fault(run, text):
    faults.append(f"run {run}: {text}")
    print(f"  FAULT {text}", flush=True)


def check_log(run, name, window, on_at, tail_max):
    """name: the log kv left for the run whose packets kv-sim sent in
    window (bytes of sent.bin from..to); on_at: the offset in sent.bin when
    logging was switched on."""
    path = os.path.join(d, name)
    data = open(path, "rb").read()
    if len(data) < 123 or data[0] | data[1] << 8 != 123 or data[2] | data[3] << 8 != 0x1FFE:
        fault(run, f"{name}: no snapshot at its head")
        return
    got, end = split(data, 123)
    if end != len(data):
        fault(run, f"{name}: {len(data) - end} bytes after the last whole packet")
    if not re.fullmatch(r"M\d{7}(-\d+)?\.\d{3}", name):
        fault(run, f"{name}: not an automatic name")
    sent_all = sent_bytes()
    lo, hi = window
    sent, _ = split(sent_all[lo:hi])
    offs = []
    o = lo
    for p in sent:
        offs.append(o)
        o += len(p)
    if not got:
        fault(run, f"{name}: no packets")
        return
    k = next((i for i, p in enumerate(sent) if p == got[0]), None)
    if k is None:
        fault(run, f"{name}: its first packet was not sent to this run")
        return
    for i in range(k):
        if offs[i] >= on_at + 4096 and sent[i][2] not in (11, 15):
            fault(run, f"{name}: packet of kind {sent[i][2]} sent at {offs[i]} after logging on lost")
            break
    if k + len(got) > len(sent):
        fault(run, f"{name}: more packets than were sent")
        return
    bad = next((i for i in range(len(got)) if got[i] != sent[k + i]), None)
    if bad is not None:
        fault(run, f"{name}: packet {bad} differs from what was sent")
        return
    tail = len(sent) - k - len(got)
    if tail > tail_max:
        fault(run, f"{name}: {tail} packets sent but not recorded at the end")
    # The automatic name: day, hour, minute of the last packet's time.
    lst = subprocess.run([f"{build}/kvlog", "list", path], capture_output=True, text=True)
    chk = subprocess.run([f"{build}/kvlog", "check", path], capture_output=True, text=True)
    exp = subprocess.run([f"{build}/kvlog", "export", "--format", "csv", path],
                         capture_output=True, text=True)
    if chk.returncode != 0:
        fault(run, f"kvlog check {name}: {chk.returncode} {chk.stdout}{chk.stderr}")
    if lst.returncode != 0 or exp.returncode != 0:
        fault(run, f"kvlog list/export {name}: {lst.returncode}/{exp.returncode} {lst.stderr}{exp.stderr}")
    rows = [r for r in lst.stdout.splitlines() if re.match(r"\s*\d+\s", r)]
    if len(rows) != len(got) + 1:
        fault(run, f"kvlog list {name}: {len(rows)} rows for {len(got)} packets and the snapshot")
    stamps = re.findall(r"\d\d/(\d\d)/\d\d (\d\d):(\d\d):\d\d", lst.stdout)
    if stamps:
        dd, hh, mm = stamps[-1]
        if not name.startswith(f"M{dd}{hh}{mm}"):
            fault(run, f"{name}: the last packet's time is {dd} {hh}:{mm}")
    print(f"  {name}: {len(got)} packets, {len(data)} bytes, from sent #{k}, tail {tail}", flush=True)


def start_kv():
    cmd = f"exec env LANG=C.UTF-8 ASAN_OPTIONS=log_path={d}/asan {build}/kv"
    if tmux("has-session", "-t", "s").returncode == 0:
        tmux("kill-session", "-t", "s")
    tmux("-f", "/dev/null", "new-session", "-d", "-s", "s", "-n", "kv", "-x", "80", "-y", "25",
         "-c", d, cmd, check=True)
    tmux("set-option", "-g", "status", "off")
    tmux("set-option", "-g", "remain-on-exit", "on")
    return int(tmux("list-panes", "-t", "s:kv", "-F", "#{pane_pid}").stdout.strip())


def keys(*k):
    tmux("send-keys", "-t", "s:kv", *k)


def main():
    global sim
    with open(os.path.join(d, "s.scn"), "w") as f:
        f.write("esn 1A2B3C4D\nnumber 1 8585550199\nrf cdma\npilot 84 -4 0\n"
                "pilot 120 -9 0\nmessage-rate 0\nat 1 dial 5551234\n")
    link = os.path.join(d, "sim.link")
    sim = subprocess.Popen([f"{build}/kv-sim", "--pty", "--link-file", link, "--rate",
                            str(args.rate), "--quiet", "--seed", "7", "--scenario",
                            os.path.join(d, "s.scn"), "--sent-log", sent_path, "--log-scale",
                            str(args.scale)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait(lambda: os.path.exists(link) and os.path.getsize(link) > 0, 10):
        sys.exit("kv-sim: no pty")
    rate = {38400: "38.4k", 115200: "115.2k"}[args.rate]
    with open(os.path.join(d, "kv.ini"), "w") as f:
        f.write(f"model kv_lite\nprotocol async\nasync_baudrate {rate}\n"
                f"handset_port {open(link).read().strip()}\nnav_port /dev/kv-no-such-nav\n")
    pending = None  # (run, window start, on_at, window end) of a killed run
    ends = ["kill"] * 5 + ["C-F10", "TERM", "HUP", "INT"]
    for run in range(args.runs):
        before = logs()
        lo = len(sent_bytes())
        pid = start_kv()
        if not wait(lambda: "F1:Hlp" in screen() or "Recovered" in screen(), 20):
            fault(run, "no key line\n" + screen())
        if pending:
            if not wait(lambda: len(logs() - before) == 1, 20):
                fault(pending[0], f"no recovered log at the next start: {sorted(logs() - before)}")
            else:
                name = (logs() - before).pop()
                if not wait(lambda: name in screen(), 10):
                    fault(pending[0], f"the recovery's name {name} not shown\n{screen()}")
                check_log(pending[0], name, (pending[1], pending[3]), pending[2], 1)
            before = logs()
        pending = None
        end = rnd.choice(ends) if run % 4 else "kill"
        early = end == "kill" and rnd.random() < 0.15
        on_at = None
        if early:
            time.sleep(rnd.uniform(0, 1.5))
        else:
            if not wait(lambda: "1A2B3C4D" in screen(), 20):
                fault(run, "no ESN\n" + screen())
            keys("F8")
            keys("-l", "logmask 0xFFFFFFFF")
            keys("Enter")
            on_at = len(sent_bytes())
            keys("-l", "logging on")
            keys("Enter")
            time.sleep(0.3)
            keys("F9")
            time.sleep(rnd.uniform(0.5, 8))
        if end == "kill":
            os.kill(pid, signal.SIGKILL)
        elif end == "C-F10":
            keys("C-F10")
        else:
            os.kill(pid, getattr(signal, "SIG" + end))
        if not wait(lambda: not alive(pid), 20):
            fault(run, f"kv did not end after {end}\n{screen()}")
            os.kill(pid, signal.SIGKILL)
            wait(lambda: not alive(pid), 10)
        hi = len(sent_bytes())
        print(f"run {run}: {end}{' early' if early else ''}, sent {hi - lo} bytes", flush=True)
        if end == "kill":
            if on_at is not None:
                pending = (run, lo, on_at, hi)
        else:
            new = logs() - before
            if len(new) != 1:
                fault(run, f"{end}: {len(new)} log files saved {sorted(new)}\n{screen()}")
            else:
                check_log(run, new.pop(), (lo, hi), on_at, 0)
            if os.path.exists(os.path.join(d, "kv.log.store")):
                st = os.path.getsize(os.path.join(d, "kv.log.store"))
                if st > 16 + 9 + 127:
                    fault(run, f"{end}: the store still holds {st} bytes after a save")
    if pending:
        before = logs()
        pid = start_kv()
        if wait(lambda: len(logs() - before) == 1, 20):
            check_log(pending[0], (logs() - before).pop(), (pending[1], pending[3]), pending[2], 1)
        else:
            fault(pending[0], "no recovered log at the last start")
        keys("C-F10")
        wait(lambda: not alive(pid), 20)
    asan = [n for n in os.listdir(d) if n.startswith("asan")]
    for n in asan:
        fault(-1, "sanitizer report " + n + "\n" + open(os.path.join(d, n)).read()[:3000])
    others = sorted(n for n in os.listdir(d) if n not in logs() and n not in
                    ("s.scn", "sim.link", "kv.ini", "sent.bin", "kv.log.store", "kv.cfg") and
                    not n.startswith("asan"))
    print(f"{args.runs} runs, {len(logs())} log files, {len(faults)} faults; other files: {others}")
    for f in faults:
        print(f)


try:
    main()
finally:
    tmux("kill-server")
    if sim:
        sim.terminate()
        sim.wait()
    print("folder:", d)
    if not args.keep and not faults:
        shutil.rmtree(d, ignore_errors=True)
sys.exit(1 if faults else 0)
