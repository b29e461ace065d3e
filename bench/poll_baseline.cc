// The least a status poller must do, as a yardstick for kv's own cost: the
// same framed exchanges per pass over the same line, each a blocking write
// and a blocking read of the answer up to its closing flag, then a 10.3 ms
// sleep (3 ticks) before the next pass.
//
//   poll_baseline [--draw-time] TTY SECONDS [PASS...]
// Each PASS is a list of requests joined by ',', each request its bytes in
// hex joined by ':' (for example 1F:00:00,1D,0C); the passes repeat in turn.
// A request ending in '*N' is the debug message request as kv's messages
// screen makes it: asked again while the first answer's count of messages
// waiting says so, N times at most (1F:00:00*5,1D is that screen's pass).
// The default is the status screen's cycle: the debug message and time
// requests in every pass, with status, version, phone state and nothing in
// turn. Prints the exchanges made, and per second. With --draw-time, each
// time answer is also written to standard output where kv's status screen
// shows the time, in one write: the least a console does to show a field.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/async.h"
#include "screen/kv_time.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Request {
  std::vector<uint8_t> bytes;
  int most = 1;  // times asked in a pass at most, by the count of messages waiting
};
using Pass = std::vector<Request>;

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  for (size_t at = 0; at <= s.size();) {
    size_t end = s.find(sep, at);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool draw_time = false;

std::vector<Pass> parse_passes(int argc, char** argv) {
  std::vector<Pass> passes;
  for (int i = 3; i < argc; ++i) {
    Pass pass;
    for (std::string req : split(argv[i], ',')) {
      Request r;
      if (const size_t star = req.find('*'); star != std::string::npos) {
        r.most = std::max(1, std::atoi(req.c_str() + star + 1));
        req.resize(star);
      }
      for (const std::string& b : split(req, ':')) {
        r.bytes.push_back(static_cast<uint8_t>(std::strtoul(b.c_str(), nullptr, 16)));
      }
      pass.push_back(r);
    }
    passes.push_back(pass);
  }
  if (passes.empty()) {
    const Request msg{{0x1F, 0x00, 0x00}}, time{{0x1D}};
    passes = {{msg, time, {{0x0C}}}, {msg, time, {{0x00}}}, {msg, time, {{0x3F}}}, {msg, time}};
  }
  return passes;
}

// The time field of kv's status screen: row 2, column 62.
void show_time(const uint8_t* pkt) {
  static constexpr char kAt[] = "\x1b[2;62H";
  char text[sizeof kAt + 18];
  std::memcpy(text, kAt, sizeof kAt - 1);
  if (cdma_time_format(qw_from_bytes(pkt + 1), text + sizeof kAt - 1) == 0) return;
  [[maybe_unused]] const ssize_t w = write(1, text, sizeof kAt - 1 + 17);
}

// One exchange: false when the line is gone. *waiting gets the answer's
// 16-bit count at offset 1 (0 when the answer is bad or shorter).
bool exchange(int fd, const std::vector<uint8_t>& req, unsigned* waiting) {
  uint8_t frame[64];
  const size_t n = async_frame_encode(req.data(), req.size(), frame, sizeof frame);
  for (size_t done = 0; done < n;) {
    ssize_t w = write(fd, frame + done, n - done);
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  uint8_t raw[kAsyncRxRawMax];
  size_t got = 0;
  for (;;) {
    uint8_t buf[256];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) return false;
    for (ssize_t i = 0; i < r; ++i) {
      if (buf[i] == kAsyncFlag) {
        uint8_t pkt[kAsyncRxMax];
        const async_unframe_result u = async_unframe(raw, got, pkt, sizeof pkt);
        if (draw_time && u.good && u.len >= 9 + 2 && pkt[0] == 0x1D) show_time(pkt);
        *waiting = u.good && u.len >= 3 + 2 ? pkt[1] | unsigned{pkt[2]} << 8 : 0;
        return true;  // bytes after the flag would belong to no request
      }
      if (got < sizeof raw) raw[got++] = buf[i];
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--draw-time") {
    draw_time = true;
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: poll_baseline [--draw-time] TTY SECONDS [PASS...]\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B38400);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  const auto passes = parse_passes(argc, argv);
  const double seconds = std::atof(argv[2]);
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  long exchanges = 0;
  for (size_t p = 0; Clock::now() < end; p = (p + 1) % passes.size()) {
    for (const Request& req : passes[p]) {
      unsigned waiting = 0;
      if (!exchange(fd, req.bytes, &waiting)) return 1;
      ++exchanges;
      // The first answer carries one message; its count says how many more to fetch.
      const int more = req.most > 1 ? std::min<int>(static_cast<int>(waiting), req.most) - 1 : 0;
      for (int n = 0; n < more; ++n) {
        if (!exchange(fd, req.bytes, &waiting)) return 1;
        ++exchanges;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(10300));
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("poll_baseline: %ld exchanges in %.1f s, %.1f a second\n", exchanges, took,
              exchanges / took);
  return 0;
}
