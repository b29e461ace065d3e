// Test helpers: the far end of the handset port as a scripted peer (a pty
// master behind a symbolic link, or a TCP listener on 127.0.0.1), and
// requester tasks on the virtual clock. Header-only: included by the link
// tests alone.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/async.h"

namespace test_peer {

using Bytes = std::vector<uint8_t>;

// Waits up to 3 s for cond, looking every millisecond (for tests on the real
// executive, where other threads make it true).
template <typename F>
bool within_deadline(F cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    poll(nullptr, 0, 1);
  }
  return true;
}

inline Bytes frame(const Bytes& pkt) {
  Bytes out(2 * pkt.size() + 5);
  out.resize(async_frame_encode(pkt.data(), pkt.size(), out.data(), out.size()));
  return out;
}

// One end of a byte stream with a receive buffer.
class Stream {
 public:
  virtual ~Stream() { close_fd(); }
  int fd() const { return fd_; }

  void send(const Bytes& b) {
    size_t off = 0;
    while (off < b.size()) {
      const ssize_t w = ::write(fd_, b.data() + off, b.size() - off);
      if (w > 0) {
        off += static_cast<size_t>(w);
      } else {
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return;
      }
    }
  }
  void send_frame(const Bytes& pkt) { send(frame(pkt)); }

  // Waits for bytes ending with end (not stored) and returns them raw.
  bool read_until(uint8_t end, Bytes* raw, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      for (size_t i = 0; i < buf_.size(); ++i) {
        if (buf_[i] == end) {
          raw->assign(buf_.begin(), buf_.begin() + static_cast<long>(i));
          buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(i) + 1);
          return true;
        }
      }
      if (!fill_until(deadline)) return false;
    }
  }
  // Waits for exactly n bytes.
  bool read_n(size_t n, Bytes* raw, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (buf_.size() < n) {
      if (!fill_until(deadline)) return false;
    }
    raw->assign(buf_.begin(), buf_.begin() + static_cast<long>(n));
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(n));
    return true;
  }
  // A frame's packet (check verified and removed); false on timeout or a bad check.
  bool read_frame(Bytes* pkt, int timeout_ms = 3000) {
    Bytes raw;
    for (;;) {
      if (!read_until(kAsyncFlag, &raw, timeout_ms)) return false;
      if (raw.size() > 2) break;  // noise between flags
    }
    pkt->assign(raw.size(), 0);
    const async_unframe_result r = async_unframe(raw.data(), raw.size(), pkt->data(), pkt->size());
    if (!r.good || r.len < 2) return false;
    pkt->resize(r.len - 2);
    return true;
  }
  // Nothing arrives within ms.
  bool quiet(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    return buf_.empty() && !fill_until(deadline);
  }
  void clear() { buf_.clear(); }

 protected:
  void close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;

 private:
  bool fill_until(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || fd_ < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      uint8_t b[4096];
      const ssize_t n = ::read(fd_, b, sizeof b);
      if (n > 0) {
        buf_.insert(buf_.end(), b, b + n);
        return true;
      }
      // A pty master reads EIO while no slave is open: wait a little for kv.
      if (n < 0 && errno == EIO) {
        poll(nullptr, 0, 5);
        continue;
      }
      if (n == 0) return false;
    }
  }
  Bytes buf_;
};

// A pty master; kv opens the slave through a symbolic link, so that a new
// pty can stand in for the device "plugged in again".
class PtyPeer : public Stream {
 public:
  PtyPeer() {
    char dir[] = "/tmp/kvlinkXXXXXX";
    dir_ = mkdtemp(dir) != nullptr ? dir : "";
    path_ = dir_ + "/ttyKV";
  }
  ~PtyPeer() override {
    close_fd();
    remove_files();
  }
  // Removes the link and its folder; touches no descriptor, so it may run on
  // any thread.
  void remove_files() const {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

  bool plug() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return false;
    ::unlink(path_.c_str());
    return ::symlink(ptsname(fd_), path_.c_str()) == 0;
  }
  void unplug() {
    close_fd();
    ::unlink(path_.c_str());
    clear();
  }
  // As a simulator killed on the spot: the pty goes, its link stays.
  void hang_up() {
    close_fd();
    clear();
  }
  // A new pty, its link renamed into place in one step (a new file, never
  // the old one made again).
  bool replug() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return false;
    const std::string tmp = path_ + ".new";
    ::unlink(tmp.c_str());
    return ::symlink(ptsname(fd_), tmp.c_str()) == 0 && ::rename(tmp.c_str(), path_.c_str()) == 0;
  }

 private:
  std::string dir_;
  std::string path_;
};

// A pty pair of the test's own, opened by its slave's number.
struct Pty {
  int master = -1;
  std::string slave;
  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slave = ptsname(master);
    return true;
  }
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  ~Pty() { close_master(); }
  // The pty's modes as the slave side sees them.
  tcflag_t lflag() const {
    termios t{};
    tcgetattr(master, &t);
    return t.c_lflag;
  }
};

// A child in a session of its own whose controlling terminal is the pty, as
// a shell's is.
struct Session {
  pid_t pid = -1;
  bool start(const std::string& slave) {
    int p[2];
    if (pipe(p) != 0) return false;
    pid = fork();
    if (pid == 0) {
      ::close(p[0]);
      setsid();
      const int fd = ::open(slave.c_str(), O_RDWR);
      if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(1);
      const char ok = 'k';
      if (write(p[1], &ok, 1) != 1) _exit(1);
      for (;;) pause();
    }
    ::close(p[1]);
    char c = 0;
    const bool ready = pid > 0 && read(p[0], &c, 1) == 1;
    ::close(p[0]);
    return ready;
  }
  void end() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~Session() { end(); }
};

// A TCP listener on 127.0.0.1 standing for a serial device server.
class TcpPeer : public Stream {
 public:
  TcpPeer() {
    lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lfd_, 4);
    socklen_t len = sizeof a;
    getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TcpPeer() override { ::close(lfd_); }
  std::string setting() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

  bool accept_one(int timeout_ms) {
    pollfd p{lfd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    fd_ = accept4(lfd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return fd_ >= 0;
  }
  // Closes with a reset, as a server whose serial side went away.
  void reset() {
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close_fd();
    clear();
  }

 private:
  int lfd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace test_peer
