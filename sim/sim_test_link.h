// Test helper: a handset (or navigation unit) behind a runner on one end of a
// socket pair, and the console's end with framing, exchanges and deadlines.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_handset_device.h"
#include "sim/sim_runner.h"
#include "sim/sim_wire.h"

namespace kvsim::test {

using bytes = std::vector<uint8_t>;

inline int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class test_link {
 public:
  // Starts the device; `fast` off paces at rate_bps.
  test_link(std::unique_ptr<sim_device> dev, link_kind link = link_kind::async, bool fast = true,
            uint32_t rate_bps = 38400, uint8_t bits_per_byte = 10)
      : link_(link) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    fd_ = sv[0];
    port_config pc;
    pc.type = port_config::kind::fd;
    pc.fd = sv[1];
    pc.fast = fast;
    pc.rate_bps = rate_bps;
    pc.bits_per_byte = bits_per_byte;
    pc.quiet = true;
    runner_ = std::make_unique<sim_runner>(std::move(dev), pc);
    runner_->start();
  }
  static std::unique_ptr<test_link> handset(const handset_device_config& cfg, bool fast = true,
                                            uint32_t rate_bps = 38400) {
    return std::make_unique<test_link>(std::make_unique<handset_device>(cfg), cfg.link, fast,
                                       rate_bps);
  }
  ~test_link() {
    runner_->stop();
    close(fd_);
  }

  void write_raw(const bytes& b) {
    size_t off = 0;
    while (off < b.size()) {
      const ssize_t w = ::write(fd_, b.data() + off, b.size() - off);
      if (w <= 0) return;
      off += static_cast<size_t>(w);
    }
  }
  // Sends one request; `address` < 0: none on the wire. Returns its length
  // on the wire.
  size_t send(const bytes& pkt, int address = -1) {
    bytes body = pkt;
    if (address >= 0) body.insert(body.begin(), static_cast<uint8_t>(address));
    bytes wire;
    wire_encode(link_, body.data(), body.size(), wire);
    write_raw(wire);
    return wire.size();
  }
  // Reads raw bytes until `done` says so or the deadline passes.
  template <typename Done>
  bool read_until(Done done, int timeout_ms) {
    const int64_t end = now_ms() + timeout_ms;
    for (;;) {
      if (done()) return true;
      const int64_t left = end - now_ms();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      uint8_t buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      in_.insert(in_.end(), buf, buf + n);
    }
  }
  // Raw bytes as they arrive, each with its arrival time in microseconds on
  // the steady clock, for as long as bytes keep coming (quiet_ms without one
  // ends it) or until timeout_ms.
  std::vector<std::pair<uint8_t, int64_t>> read_stamped(int quiet_ms, int timeout_ms) {
    std::vector<std::pair<uint8_t, int64_t>> out;
    const int64_t end = now_ms() + timeout_ms;
    for (int64_t left; (left = end - now_ms()) > 0;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, quiet_ms))) <= 0) {
        if (!out.empty()) break;
        continue;
      }
      uint8_t buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      const int64_t t = now_us();
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) out.push_back({buf[i], t});
    }
    return out;
  }
  // The next stuffed frame: its unescaped body with the check bytes, or none.
  std::optional<bytes> recv_frame(int timeout_ms = 2000) {
    size_t at = 0;
    if (!read_until([&] { return (at = find_flag()) != npos; }, timeout_ms)) return std::nullopt;
    bytes raw(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at));
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at + 1));
    bytes out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == wire_escape && i + 1 < raw.size())
        out.push_back(raw[++i] ^ 0x20);
      else
        out.push_back(raw[i]);
    }
    return out;
  }
  // The next response packet with a good check (stuffed links), or none.
  std::optional<bytes> recv(int timeout_ms = 2000) {
    if (link_ == link_kind::mono) return recv_mono(timeout_ms);
    auto f = recv_frame(timeout_ms);
    if (!f || f->size() < 3 || fcs16(f->data(), f->size()) != fcs_good) return std::nullopt;
    f->resize(f->size() - 2);
    return f;
  }
  std::optional<bytes> recv_mono(int timeout_ms) {
    // Sync, length (frame length - 1), 0x02, checksum, packet; a time-sync
    // byte at wire offsets 126, 252, ...
    size_t need = 0;
    auto have = [&] {
      while (!in_.empty() && in_[0] != mono_sync) in_.erase(in_.begin());
      if (in_.size() < 3) return false;
      const size_t n = static_cast<size_t>(in_[1]) << 8 | in_[2];
      const bool sync = n + n / 125 > 125;
      need = n + 1;
      if (sync) {
        size_t extra = 0;
        for (size_t pos = 126; pos < need + extra; pos += 126) ++extra;
        need += extra;
      }
      return in_.size() >= need;
    };
    if (!read_until(have, timeout_ms)) return std::nullopt;
    bytes f;
    for (size_t i = 0; i < need; ++i)
      if (i == 0 || i % 126 != 0) f.push_back(in_[i]);
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(need));
    const uint16_t ck = static_cast<uint16_t>(f[4] | f[5] << 8);
    bytes pkt(f.begin() + 6, f.end());
    if (f[3] != 0x02 || mono_checksum(pkt.data(), pkt.size()) != ck) return std::nullopt;
    return pkt;
  }
  std::optional<bytes> exchange(const bytes& pkt, int address = -1, int timeout_ms = 2000) {
    send(pkt, address);
    return recv(timeout_ms);
  }
  // The runner's counts as name -> value.
  std::map<std::string, uint32_t> counts() const {
    std::istringstream s(runner_->counts_text());
    std::map<std::string, uint32_t> m;
    std::string k;
    uint32_t v = 0;
    while (s >> k >> v) m[k] = v;
    return m;
  }
  int fd() const { return fd_; }
  bytes& input() { return in_; }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t find_flag() const {
    for (size_t i = 0; i < in_.size(); ++i)
      if (in_[i] == wire_flag) return i;
    return npos;
  }
  link_kind link_;
  int fd_ = -1;
  std::unique_ptr<sim_runner> runner_;
  bytes in_;
};

inline uint16_t get16(const bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t get32(const bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace kvsim::test
