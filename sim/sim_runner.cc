#include "sim/sim_runner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kvsim {
namespace {

// Devices see the clock at least this often while a console talks to them
// (or bytes wait to go out), and at the idle period otherwise.
constexpr double tick_s = 0.1, idle_tick_s = 0.5, idle_after_s = 2.0;
// While a run of paced bytes is long, each wake-up hands over about this much
// of it (so a busy line costs about a thousand wake-ups a second); the last
// bytes of a run go when they are due.
constexpr double block_s = 0.001;
constexpr double reopen_s = 1.0;  // a lost tty is opened again this often
constexpr size_t out_limit_bytes = 1 << 20;
// Bytes read but not yet arrived; past this the port is not read, so a
// console writing faster than the line is held back by the port's buffer.
constexpr size_t in_limit_bytes = 4096;

// How many of the bytes starting on the line at `start` have their last bit
// on it by time t.
size_t bytes_due(double start, double t, double byte_s) {
  if (t < start + byte_s) return 0;
  const double n = (t - start) / byte_s + 1e-9;
  return n < 1e15 ? static_cast<size_t>(n) : std::numeric_limits<size_t>::max();
}

timespec to_timespec(double s) {
  timespec ts{};
  const auto ns = static_cast<int64_t>(std::ceil(s * 1e9));  // never before the time asked
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  return ts;
}

std::mutex print_mu;

speed_t termios_speed(uint32_t bps) {
  switch (bps) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B38400;
  }
}

void set_raw(int fd, uint32_t bps, bool even_parity) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return;  // not a tty: nothing to set
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  if (even_parity) tio.c_cflag |= PARENB;
  cfsetispeed(&tio, termios_speed(bps));
  cfsetospeed(&tio, termios_speed(bps));
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
}

void set_nonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

void sim_print(const std::string& text) {
  std::lock_guard<std::mutex> lock(print_mu);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

sim_runner::sim_runner(std::unique_ptr<sim_device> dev, const port_config& cfg)
    : dev_(std::move(dev)), cfg_(cfg) {
  if (cfg_.rate_bps != 0) byte_s_ = static_cast<double>(cfg_.bits_per_byte) / cfg_.rate_bps;
  if (byte_s_ > 0) block_bytes_ = std::max<size_t>(1, std::lround(block_s / byte_s_));
}

sim_runner::~sim_runner() {
  if (!self_owned_) stop();
  close_io();
  remove_pty_link();
  if (listen_fd_ >= 0) close(listen_fd_);
  for (int& fd : wake_)
    if (fd >= 0) close(fd);
}

double sim_runner::now() const {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  return static_cast<double>(ns - start_ns_) * 1e-9;
}

std::string sim_runner::pty_path() const {
  std::lock_guard<std::mutex> lock(path_mu_);
  return pty_path_;
}

std::string sim_runner::counts_text() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dev_->counts_text();
}

bool sim_runner::open_pty() {
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) return false;
  if (grantpt(m) != 0 || unlockpt(m) != 0) {
    close(m);
    return false;
  }
  char name[128];
  if (ptsname_r(m, name, sizeof name) != 0) {
    close(m);
    return false;
  }
  // Keep a slave descriptor of our own: without one the master reports a
  // hang-up whenever the console has it closed, and poll would spin.
  const int s = open(name, O_RDWR | O_NOCTTY);
  if (s < 0) {
    close(m);
    return false;
  }
  set_raw(s, cfg_.rate_bps, false);
  set_nonblock(m);
  io_fd_ = m;
  keep_fd_ = s;
  {
    std::lock_guard<std::mutex> lock(path_mu_);
    pty_path_ = name;
  }
  // Whoever waits for the link or the link file must hear when there is
  // none; the pty itself stays open either way.
  bool published = true;
  if (!cfg_.pty_link.empty()) {
    // Replaced in one step, so that a console opening it never finds none;
    // only a symbolic link is replaced, never a file of the user's.
    const std::string tmp = cfg_.pty_link + ".tmp";
    struct stat st;
    if (lstat(cfg_.pty_link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "kv-sim: %s is not a symbolic link: left as it is\n",
                   cfg_.pty_link.c_str());
      published = false;
    } else {
      std::remove(tmp.c_str());
      if (symlink(name, tmp.c_str()) != 0 || std::rename(tmp.c_str(), cfg_.pty_link.c_str()) != 0) {
        std::fprintf(stderr, "kv-sim: cannot make the link %s: %s\n", cfg_.pty_link.c_str(),
                     std::strerror(errno));
        published = false;
      }
    }
  }
  if (!cfg_.link_file.empty()) {
    const std::string tmp = cfg_.link_file + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    bool ok = f != nullptr && std::fprintf(f, "%s\n", name) > 0;
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(tmp.c_str(), cfg_.link_file.c_str()) != 0) {
      std::fprintf(stderr, "kv-sim: cannot write the link file %s: %s\n", cfg_.link_file.c_str(),
                   std::strerror(errno));
      published = false;
    }
  }
  if (!cfg_.quiet) sim_print(std::string("kv-sim: ") + name + "\n");
  return published;
}

bool sim_runner::open_tty() {
  const int fd = open(cfg_.tty_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  set_raw(fd, cfg_.rate_bps, cfg_.even_parity);
  io_fd_ = fd;
  return true;
}

bool sim_runner::open_listener() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(cfg_.tcp_port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from other machines
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return false;
  }
  set_nonblock(fd);
  listen_fd_ = fd;
  if (!cfg_.quiet)
    sim_print("kv-sim: listening on tcp:127.0.0.1:" + std::to_string(cfg_.tcp_port) + "\n");
  return true;
}

// A link left behind would name a pty number the kernel soon gives to
// someone else, and a console following it would open that pty.
void sim_runner::remove_pty_link() {
  if (cfg_.pty_link.empty()) return;
  char target[256];
  const ssize_t n = readlink(cfg_.pty_link.c_str(), target, sizeof target - 1);
  if (n <= 0) return;
  target[n] = 0;
  if (pty_path() == target) std::remove(cfg_.pty_link.c_str());
}

void sim_runner::close_io() {
  if (io_fd_ >= 0) close(io_fd_);
  if (keep_fd_ >= 0) close(keep_fd_);
  io_fd_ = keep_fd_ = -1;
}

bool sim_runner::start() {
  start_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
  // The record's times count from here; this line puts its zero on the
  // computer's monotonic clock, so that others can compare their own times.
  if (cfg_.record) cfg_.record->add(0, "clock", static_cast<long>(start_ns_));
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  bool ok = false;
  switch (cfg_.type) {
    case port_config::kind::pty:
      ok = open_pty();
      break;
    case port_config::kind::tty:
      ok = open_tty();
      break;
    case port_config::kind::tcp:
      ok = open_listener();
      break;
    case port_config::kind::fd:
      io_fd_ = cfg_.fd;
      set_nonblock(io_fd_);
      ok = io_fd_ >= 0;
      break;
  }
  if (!ok) return false;
  running_ = true;
  thread_ = std::thread([this] { loop(); });
  return true;
}

void sim_runner::stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  const char c = 1;
  [[maybe_unused]] ssize_t w = write(wake_[1], &c, 1);
  thread_.join();
}

void sim_runner::detach_self() {
  self_owned_ = true;
  thread_.detach();
}

void sim_runner::send(const std::vector<uint8_t>& bytes, double not_before) {
  // A console that writes but never reads must not make the queue grow
  // without end: past a limit, answers are dropped.
  if (bytes.empty() || out_bytes_ > out_limit_bytes) return;
  out_.push_back({bytes, 0, not_before});
  out_bytes_ += bytes.size();
}

size_t sim_runner::pending() const { return out_bytes_; }

double sim_runner::next_write_time() const {
  if (out_.empty()) return 1e300;
  const chunk& c = out_.front();
  if (cfg_.fast) return c.not_before;
  // Paced, a byte goes out once its last bit would have been sent: the next
  // block of a long chunk, or the rest of it.
  const double start = std::max(line_free_at_, c.not_before);
  const size_t n = std::min(c.bytes.size() - c.sent, block_bytes_);
  return start + static_cast<double>(n) * byte_s_;
}

// Hands the bytes that are due to the port. Paced, the line is modelled as
// busy for one byte time per byte, and a byte is handed over only once its
// last bit would have been sent (never ahead of its time). A chunk starts
// when the line is free or when it may (it was queued, or a late answer is
// due), whichever is later: an idle line banks no time.
void sim_runner::write_ready(double t) {
  while (!out_.empty() && io_fd_ >= 0 && !port_full_) {
    chunk& c = out_.front();
    if (c.not_before > t) break;
    size_t budget = c.bytes.size() - c.sent;
    if (!cfg_.fast) {
      line_free_at_ = std::max(line_free_at_, c.not_before);
      // Whole blocks, or the rest of the chunk: a wake-up that came late
      // does not hand over the first byte or two of a block on their own.
      const size_t due = bytes_due(line_free_at_, t, byte_s_);
      if (due == 0 || due < std::min(budget, block_bytes_)) break;
      budget = std::min(budget, due);
    }
    const ssize_t w = write(io_fd_, c.bytes.data() + c.sent, budget);
    if (w <= 0) {
      // The port is full (or gone: the read side sees it).
      port_full_ = w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      break;
    }
    c.sent += static_cast<size_t>(w);
    out_bytes_ -= static_cast<size_t>(w);
    if (!cfg_.fast) line_free_at_ += static_cast<double>(w) * byte_s_;
    if (c.sent == c.bytes.size()) {
      if (cfg_.record) cfg_.record->add(t, "wire", static_cast<long>(c.bytes.size()));
      out_.pop_front();
    } else if (static_cast<size_t>(w) < budget) {
      port_full_ = true;
      break;
    }
  }
}

// Bytes read from the console at time t. Paced, they arrive one byte time
// after another from when they were read, or from the arrival of the bytes
// before them, and the device sees them only then; --fast hands them over at
// once.
void sim_runner::take_input(const uint8_t* p, size_t n, double t) {
  if (cfg_.fast) {
    dev_->on_input(p, n, t, *this);
    // A request that hangs up the line does so at once, not at the next
    // tick: nothing queued or asked after it is answered.
    if (dev_->take_hangup()) hang_up();
    return;
  }
  const double start = std::max(t, in_free_at_);
  in_.push_back({std::vector<uint8_t>(p, p + n), 0, start});
  in_bytes_ += n;
  in_free_at_ = start + static_cast<double>(n) * byte_s_;
}

// Hands the device the console's bytes that have arrived by time t, each
// piece with the arrival time of its last byte.
void sim_runner::deliver_input(double t) {
  while (!in_.empty()) {
    in_run& r = in_.front();
    const double from = r.start + static_cast<double>(r.taken) * byte_s_;
    const size_t left = r.bytes.size() - r.taken;
    const size_t due = bytes_due(from, t, byte_s_);
    if (due == 0 || due < std::min(left, block_bytes_)) return;  // in blocks, as the output
    const size_t k = std::min(left, due);
    const size_t at = r.taken;
    r.taken += k;
    in_bytes_ -= k;
    const double arrived = from + static_cast<double>(k) * byte_s_;
    dev_->on_input(r.bytes.data() + at, k, arrived, *this);
    if (dev_->take_hangup()) {
      hang_up();  // the bytes behind the request that did it are lost with it
      return;
    }
    if (r.taken == r.bytes.size()) in_.pop_front();
  }
}

double sim_runner::next_input_time() const {
  if (in_.empty()) return 1e300;
  const in_run& r = in_.front();
  const size_t n = std::min(r.bytes.size() - r.taken, block_bytes_);
  return r.start + static_cast<double>(r.taken + n) * byte_s_;
}

void sim_runner::drop_input() {
  in_.clear();
  in_bytes_ = 0;
  in_free_at_ = -1e300;
}

void sim_runner::hang_up() {
  if (cfg_.record && !out_.empty()) cfg_.record->add(now(), "flush");
  out_.clear();
  out_bytes_ = 0;
  port_full_ = false;
  drop_input();
  switch (cfg_.type) {
    case port_config::kind::pty:
      // The console's slave sees the hang-up; a new pty takes its place (the
      // link file follows it). The new one is opened first, so that the link
      // never names a pty number already given back to the kernel.
      {
        const int old_io = io_fd_, old_keep = keep_fd_;
        io_fd_ = keep_fd_ = -1;
        open_pty();
        if (old_io >= 0) close(old_io);
        if (old_keep >= 0) close(old_keep);
      }
      break;
    case port_config::kind::tcp:
      close_io();
      break;
    default:
      break;  // a tty or a given descriptor cannot be hung up from here
  }
}

void sim_runner::loop() {
  // Waits end when asked: the default timer slack (50 us) is half a byte
  // time at 115200 bit/s.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  double next_tick = 0, next_reopen = 0;
  std::vector<uint8_t> buf(4096);
  while (!stop_) {
    const double t = now();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (t >= next_tick) {
        dev_->on_time(t, *this);
        const bool busy = t - last_input_ < idle_after_s || !out_.empty();
        next_tick = t + (busy ? tick_s : idle_tick_s);
        if (dev_->take_hangup()) hang_up();
      }
      deliver_input(t);
      write_ready(t);
    }
    if (io_fd_ < 0 && cfg_.type == port_config::kind::tty && t >= next_reopen) {
      next_reopen = t + reopen_s;
      open_tty();
    }
    pollfd p[3];
    nfds_t np = 0;
    p[np++] = {wake_[0], POLLIN, 0};
    const int io_at = io_fd_ >= 0 ? static_cast<int>(np) : -1;
    if (io_fd_ >= 0) {
      const bool want_in = in_bytes_ < in_limit_bytes;
      p[np++] = {io_fd_, static_cast<short>((want_in ? POLLIN : 0) | (port_full_ ? POLLOUT : 0)),
                 0};
    }
    const int listen_at = listen_fd_ >= 0 && io_fd_ < 0 ? static_cast<int>(np) : -1;
    if (listen_at >= 0) p[np++] = {listen_fd_, POLLIN, 0};
    double wake_at = std::min(next_tick, next_input_time());
    if (!port_full_) wake_at = std::min(wake_at, next_write_time());
    const timespec wait = to_timespec(std::clamp(wake_at - now(), 0.0, idle_tick_s));
    const int r = ppoll(p, np, &wait, nullptr);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (p[0].revents & POLLIN) {
      char drain[16];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    if (listen_at >= 0 && (p[listen_at].revents & POLLIN)) {
      const int c = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c >= 0) {
        // Paced bytes leave as they are written, as a serial server sends
        // them; with Nagle's rule each small write after the first would
        // wait for the console's delayed acknowledgement (up to 40 ms).
        const int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        io_fd_ = c;
      }
    }
    if (io_at < 0) continue;
    const short ev = p[io_at].revents;
    if (ev & POLLOUT) port_full_ = false;
    if (ev & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(io_fd_, buf.data(), buf.size());
      if (n > 0) {
        last_input_ = now();
        next_tick = std::min(next_tick, last_input_ + tick_s);
        std::lock_guard<std::mutex> lock(mu_);
        take_input(buf.data(), static_cast<size_t>(n), last_input_);
        write_ready(now());
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The other end went away; what it had sent is still taken.
        {
          std::lock_guard<std::mutex> lock(mu_);
          deliver_input(1e300);
        }
        if (cfg_.type == port_config::kind::fd) break;
        close_io();
        out_.clear();
        out_bytes_ = 0;
        port_full_ = false;
        if (cfg_.type == port_config::kind::pty) open_pty();
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    deliver_input(1e300);
    dev_->on_stop();
  }
  running_ = false;
  if (self_owned_) delete this;
}

}  // namespace kvsim
