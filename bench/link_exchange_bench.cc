// Framed exchanges per second through a pty against a zero-delay peer: the
// console's road (requester task, p_com_send, com task, async driver, port
// rings, interrupt-level reader) side by side with a minimal loop that writes
// the same frame to a raw tty and reads the answer, in the same run.
//
//   bench_link_exchange [exchanges per round] [rounds]
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/vek.h"
#include "link/async.h"
#include "link/kv_com.h"
#include "platform/exit.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Both kinds of round read this count; bench_main lowers it for the warm-up and then restores it.
int g_exchanges = 20000;
int g_rounds = 5;

Bytes frame_of(const Bytes& pkt) {
  // Room for the worst case: each packet byte and both FCS bytes escaped to two, plus the closing
  // flag, 2 * (n + 2) + 1. The one-byte request gets 7 bytes, and the vector is then cut to the
  // length really encoded.
  Bytes f(2 * pkt.size() + 5);
  f.resize(async_frame_encode(pkt.data(), pkt.size(), f.data(), f.size()));
  return f;
}

const Bytes kRequest{0x0C};
Bytes response_packet() {
  Bytes p(64);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 5);
  // Set after the pattern is filled in, because console_round checks the answer's first byte
  // against the request code.
  p[0] = 0x0C;
  return p;
}

// A pty whose master answers every frame at once with the same response.
struct Peer {
  int master = -1;
  std::string slave;

  void start() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    // Copied into a string at once, since ptsname may reuse its buffer when the second peer
    // starts.
    slave = ptsname(master);
    // The detached thread keeps using this object until the process ends, so a Peer must have
    // static lifetime, as the two globals below have.
    std::thread([this] { run(); }).detach();
  }
  void run() {
    const Bytes answer = frame_of(response_packet());
    uint8_t buf[4096];
    // Bytes since the last flag, kept across reads because one frame may arrive in several pieces.
    size_t in_frame = 0;
    for (;;) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) {
        // On Linux the master reads EIO while no slave is open, so that is waited out; other
        // errors except EINTR end the thread.
        if (n < 0 && errno != EIO && errno != EINTR) return;
        usleep(1000);  // no slave open yet
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != kAsyncFlag) {
          ++in_frame;
          continue;
        }
        // A real frame has at least three bytes before its flag, one of packet and two of FCS.
        // Flags with less between them get no answer; the content is not checked.
        if (in_frame > 2 && write(master, answer.data(), answer.size()) < 0) return;
        in_frame = 0;
      }
    }
  }
};

// One pty for each road, so that neither side can read answers meant for the other.
Peer g_base_peer;
Peer g_kv_peer;

// The minimal program: raw tty, write the frame, read to the flag, check it.
double baseline_round(int fd) {
  const Bytes req = frame_of(kRequest);
  uint8_t raw[2048];
  uint8_t pkt[kAsyncRxMax];
  const auto t0 = Clock::now();
  for (int i = 0; i < g_exchanges; ++i) {
    if (write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) std::abort();
    size_t got = 0;
    for (;;) {
      const ssize_t n = read(fd, raw + got, sizeof raw - got);
      if (n <= 0) std::abort();
      got += static_cast<size_t>(n);
      // Looking at the last byte alone is enough because the peer sends one answer per request, so
      // nothing follows its flag. The answer is at most 133 bytes and fits raw.
      if (raw[got - 1] == kAsyncFlag) break;
    }
    // The flag is left out of the length passed on.
    if (!async_unframe(raw, got - 1, pkt, sizeof pkt).good) std::abort();
  }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return g_exchanges / s;
}

int open_raw(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  // Without raw mode the tty would echo answers back to the peer and hold input until a newline.
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

TCB_TYP bench_task;
// One item and one pair of buffers serve all exchanges, as the next starts only after com_exchange
// has returned.
diag_req_type rec;
uint8_t req_msg[kReqMsgSize];
uint8_t rsp_msg[kRspMsgSize];

double console_round() {
  const auto t0 = Clock::now();
  for (int i = 0; i < g_exchanges; ++i) {
    // Written anew each time, so an exchange does not depend on what the last one left in the
    // buffer.
    std::memcpy(req_msg + kPktOffset, kRequest.data(), kRequest.size());
    const com_reply r =
        com_exchange(&rec, req_msg, static_cast<uint16_t>(kRequest.size()), rsp_msg, kRxMaxFramed);
    if (r.status != kStatusReceived || rsp_msg[kPktOffset] != 0x0C) {
      std::fprintf(stderr, "exchange %d: status %u\n", i, rec.status);
      platform_exit(1);
    }
  }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return g_exchanges / s;
}

void bench_main(uint32_t) {
  timer_init();
  com_init();
  const int base_fd = open_raw(g_base_peer.slave);
  // Warm both roads up.
  const int measured = g_exchanges;
  g_exchanges = 200;
  baseline_round(base_fd);
  console_round();
  g_exchanges = measured;
  std::vector<double> base, kv;
  // The two kinds of round alternate, so a slow change in machine load falls on both about
  // equally.
  for (int r = 0; r < g_rounds; ++r) {
    base.push_back(baseline_round(base_fd));
    kv.push_back(console_round());
  }
  std::sort(base.begin(), base.end());
  std::sort(kv.begin(), kv.end());
  // With an even number of rounds this takes the upper of the two middle values: index 2 of 4.
  const double b = base[base.size() / 2], k = kv[kv.size() / 2];
  std::printf("exchanges per round: %d, rounds: %d (medians)\n", g_exchanges, g_rounds);
  std::printf("baseline  (tight loop, raw tty): %10.0f exchanges/s\n", b);
  std::printf("console   (com task, async link): %10.0f exchanges/s\n", k);
  std::printf("ratio console / baseline: %.2f\n", k / b);
  std::printf("com_msgs_g %u, com_errors_g %u, timeouts_g %u\n", com_msgs_g, com_errors_g,
              timeouts_g);
  platform_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number; the floor of 1 keeps the rates meaningful and, for
  // the rounds, the median's index valid.
  if (argc > 1) g_exchanges = std::max(1, std::atoi(argv[1]));
  if (argc > 2) g_rounds = std::max(1, std::atoi(argv[2]));
  // The peers start first because their slave names are needed below and in bench_main.
  g_base_peer.start();
  g_kv_peer.start();
  kv_sio_mode = 2;
  async_rate_index = 3;
  handset_port = g_kv_peer.slave;
  vek_init(nullptr, 0, &bench_task, nullptr, 0, 100, bench_main, 0);
}
