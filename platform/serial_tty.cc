// A tty as a serial port: raw, 8 data bits, the parity given, 1 stop bit, no
// flow control, modem lines DTR and RTS raised (the UART's modem control
// 0x0B). A pty accepts the same settings and ignores the rate.
//
// A terminal that belongs to a session (a shell's, a login's) is never taken:
// the kernel is asked whether it is some session's controlling terminal (or,
// where it gives no answer, the controlling terminals of every process are
// looked at), before any setting of it is touched.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port.h"

#include "platform/cpus.h"

namespace {

struct tty_speed {
  uint32_t rate;
  speed_t code;
};

constexpr tty_speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

}  // namespace

uint32_t serial_tty_speed(uint32_t rate) {
  uint32_t best = kSpeeds[0].rate;
  for (const tty_speed& s : kSpeeds) {
    const auto dist = [rate](uint32_t r) { return r > rate ? r - rate : rate - r; };
    if (dist(s.rate) < dist(best)) best = s.rate;
  }
  return best;
}

namespace {

// The controlling terminal of process pid as (major, minor), from field 7
// of /proc/PID/stat (the kernel's encoding: minor low byte, major, minor high
// bits); false when it has none or the file cannot be read.
bool proc_ctty(const char* pid, unsigned* major_out, unsigned* minor_out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  // The command name may hold blanks and parentheses: fields follow the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return false;
  char state = 0;
  int ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
  if (std::sscanf(p + 1, " %c %d %d %d %d", &state, &ppid, &pgrp, &session, &tty_nr) != 5)
    return false;
  if (tty_nr == 0) return false;
  const auto nr = static_cast<unsigned>(tty_nr);
  *major_out = (nr >> 8) & 0xFFFu;
  *minor_out = (nr & 0xFFu) | ((nr >> 12) & 0xFFF00u);
  return true;
}

// Exit statuses of the session probe's child.
constexpr int kProbeFree = 0;
constexpr int kProbeInSession = 1;
constexpr int kProbeNoAnswer = 2;

// The probe's child, a session of its own: it may make the tty its controlling
// terminal only if that is no other session's (EPERM otherwise; without the
// steal argument even for a privileged user). It gives it up again before it
// ends, so that its end hangs nothing up; the SIGHUP that this sends to its
// own group is blocked. System calls only: it runs on the parent's memory.
[[noreturn]] void session_probe_child(int fd) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  if (setsid() < 0) _exit(kProbeNoAnswer);
  if (ioctl(fd, TIOCSCTTY, 0) != 0) _exit(errno == EPERM ? kProbeInSession : kProbeNoAnswer);
  ioctl(fd, TIOCNOTTY);
  _exit(kProbeFree);
}

// 1: the tty is some session's controlling terminal, 0: nobody's, -1: no
// answer (no child, or the kernel refused for another reason). Tens of
// microseconds, where a look at every process costs milliseconds.
int session_probe(int fd) {
  const pid_t pid = vfork();
  if (pid == 0) session_probe_child(fd);
  if (pid < 0) return -1;
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r != pid || !WIFEXITED(status)) return -1;  // also: children reaped by the system
  switch (WEXITSTATUS(status)) {
    case kProbeFree:
      return 0;
    case kProbeInSession:
      return 1;
    default:
      return -1;
  }
}

}  // namespace

bool serial_tty_in_session(int fd) {
  // This program's own terminal answers directly.
  pid_t sid = 0;
  if (ioctl(fd, TIOCGSID, &sid) == 0) return true;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  if (const int probed = session_probe(fd); probed >= 0) return probed == 1;
  std::vector<std::string> pids;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  while (const dirent* e = readdir(proc)) {
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9') pids.emplace_back(e->d_name);
  }
  closedir(proc);
  // Each process costs the kernel a stat line (some microseconds, hundreds
  // of processes): the list is shared out among a few threads.
  std::atomic<bool> found{false};
  const size_t ways = std::min<size_t>(platform_cpus(), 4);
  auto look = [&](size_t first) {
    for (size_t i = first; i < pids.size() && !found; i += ways) {
      unsigned maj = 0, min = 0;
      if (proc_ctty(pids[i].c_str(), &maj, &min) && maj == major(st.st_rdev) &&
          min == minor(st.st_rdev))
        found = true;
    }
  };
  std::vector<std::thread> helpers;
  for (size_t w = 1; w < ways; ++w) helpers.emplace_back(look, w);
  look(0);
  for (std::thread& t : helpers) t.join();
  return found;
}

bool serial_tty_bare_pty(const std::string& path) {
  constexpr const char* kPts = "/dev/pts/";
  const size_t len = std::strlen(kPts);
  if (path.size() <= len || path.compare(0, len, kPts) != 0) return false;
  for (size_t i = len; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
  }
  return true;
}

bool serial_tty_is_pty(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  return maj >= UNIX98_PTY_SLAVE_MAJOR && maj < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
}

std::vector<serial_link_hop> serial_tty_links(const std::string& path) {
  std::vector<serial_link_hop> hops;
  std::string at = path;
  // As many links as the kernel follows before it gives up (ELOOP).
  constexpr int kMaxHops = 40;
  for (int i = 0; i < kMaxHops; ++i) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char buf[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) break;
    serial_link_hop hop;
    hop.dev = st.st_dev;
    hop.ino = st.st_ino;
    hop.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    hop.target.assign(buf, static_cast<size_t>(n));
    // A relative target is taken from the link's own folder.
    if (hop.target[0] == '/') {
      at = hop.target;
    } else {
      const size_t slash = at.rfind('/');
      at = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + hop.target;
    }
    hops.push_back(std::move(hop));
  }
  return hops;
}

int serial_tty_open_device(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    const int e = errno;
    close(fd);
    errno = e;  // not a terminal
    return -1;
  }
  return fd;
}

int serial_tty_take(int fd, bool* in_session) {
  *in_session = false;
  if (fd < 0) return -1;
  if (serial_tty_in_session(fd)) {
    close(fd);
    *in_session = true;
    errno = EBUSY;
    return -1;
  }
  // Nobody else opens it while it is ours (except a privileged user).
  ioctl(fd, TIOCEXCL);
  return fd;
}

int serial_tty_setup(int fd, uint32_t rate, serial_parity parity) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  if (parity == serial_parity::even) {
    t.c_cflag |= PARENB;
    t.c_iflag |= INPCK;
  }
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const uint32_t speed = serial_tty_speed(rate);
  for (const tty_speed& s : kSpeeds) {
    if (s.rate == speed) {
      cfsetispeed(&t, s.code);
      cfsetospeed(&t, s.code);
    }
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  tcflush(fd, TCIOFLUSH);
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &lines);  // a pty has no modem lines: failure is fine
  return fd;
}
