// The handset on every link framing and every kind of port: socket pair,
// pty (with a hang-up), TCP, and the console's in-process entry points.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <termios.h>

#include <fstream>

#include "core/settings.h"
#include "sim/sim_inprocess.h"
#include "sim/sim_test_link.h"

namespace kvsim::test {
namespace {

handset_device_config quick(link_kind link) {
  handset_device_config c;
  c.hs.acquire_s = 0;
  c.link = link;
  c.addr.present = link == link_kind::sdlc || link == link_kind::kvc;
  c.addr.own = 1;
  return c;
}

TEST(Links, MonosyncAnswersCarryHeaderChecksumAndTimeSync) {
  auto link = test_link::handset(quick(link_kind::mono));
  auto status = link->exchange({0x0C});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->size(), 48u);
  auto errlog = link->exchange({0x2A});  // 265 bytes: two time-sync bytes on the wire
  ASSERT_TRUE(errlog);
  EXPECT_EQ(errlog->size(), 265u);
  EXPECT_EQ((*errlog)[0], 0x2A);
}

TEST(Links, SdlcAnswersItsOwnAndTheBroadcastAddress) {
  auto link = test_link::handset(quick(link_kind::sdlc));
  EXPECT_FALSE(link->exchange({0x0C}, 0, 200));  // the console's search starts at 0
  EXPECT_FALSE(link->exchange({0x0C}, 2, 200));
  EXPECT_TRUE(link->exchange({0x0C}, 1));
  EXPECT_TRUE(link->exchange({0x0C}, 255));
  EXPECT_EQ(link->counts()["not_for_us"], 2u);
}

TEST(Links, KvcComparesTheStationNumber) {
  auto link = test_link::handset(quick(link_kind::kvc));
  EXPECT_TRUE(link->exchange({0x00}, 0x04));  // address 1: station 1 << 2
  EXPECT_FALSE(link->exchange({0x00}, 0x08, 200));
}

// A pty made by the runner: the console opens the printed path; a hang-up
// closes it under the console, and the link file then names a new pty.
TEST(Ports, PtyHangUpMovesTheLinkFile) {
  const std::string link_file =
      ::testing::TempDir() + "kvsim_link_test." + std::to_string(getpid());
  std::remove(link_file.c_str());
  handset_device_config c = quick(link_kind::async);
  ASSERT_TRUE(c.faults.triggers[static_cast<size_t>(fault_kind::hangup)].parse("every:2"));
  port_config pc;
  pc.type = port_config::kind::pty;
  pc.link_file = link_file;
  pc.pty_link = link_file + ".pty";
  pc.fast = true;
  pc.quiet = true;
  sim_runner r(std::make_unique<handset_device>(c), pc);
  ASSERT_TRUE(r.start());
  auto read_link = [&] {
    std::ifstream f(link_file);
    std::string p;
    std::getline(f, p);
    return p;
  };
  const std::string first = read_link();
  EXPECT_EQ(first, r.pty_path());
  std::remove(link_file.c_str());  // written again for the next pty
  auto open_raw = [](const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
  };
  int fd = open_raw(first);
  ASSERT_GE(fd, 0);
  bytes req;
  const bytes pkt{0x0C};
  wire_encode(link_kind::async, pkt.data(), pkt.size(), req);
  // Writes the request `copies` times in one piece.
  auto exchange = [&](int f, int copies = 1) {
    bytes out;
    for (int i = 0; i < copies; ++i) out.insert(out.end(), req.begin(), req.end());
    [[maybe_unused]] ssize_t w = write(f, out.data(), out.size());
    bytes in;
    const int64_t end = now_ms() + 2000;
    while (now_ms() < end) {
      pollfd p{f, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t b[512];
      const ssize_t n = read(f, b, sizeof b);
      if (n <= 0) return -1;  // hung up
      in.insert(in.end(), b, b + n);
      if (in.back() == 0x7E) return static_cast<int>(in.size());
    }
    return 0;
  };
  EXPECT_GT(exchange(fd), 40);
  // The second request hangs up at once: the third, right behind it, is
  // not answered first.
  EXPECT_EQ(exchange(fd, 2), -1);
  close(fd);
  std::string second;
  const int64_t end = now_ms() + 2000;
  while ((second = read_link()).empty() && now_ms() < end) poll(nullptr, 0, 10);
  ASSERT_FALSE(second.empty());
  char target[256] = {};
  ASSERT_GT(readlink(pc.pty_link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(second, target);  // the symbolic link follows the new pty
  fd = open_raw(second);
  EXPECT_GT(exchange(fd), 40);
  close(fd);
  r.stop();
  std::remove(link_file.c_str());
  std::remove(pc.pty_link.c_str());
}

TEST(Ports, TcpServesOneConsoleAfterAnother) {
  handset_device_config c = quick(link_kind::async);
  port_config pc;
  pc.type = port_config::kind::tcp;
  pc.tcp_port = static_cast<uint16_t>(20000 + getpid() % 20000);
  pc.fast = true;
  pc.quiet = true;
  sim_runner r(std::make_unique<handset_device>(c), pc);
  ASSERT_TRUE(r.start());
  for (int round = 0; round < 2; ++round) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(pc.tcp_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    bytes req;
    const bytes pkt{0x00};
    wire_encode(link_kind::async, pkt.data(), pkt.size(), req);
    ASSERT_EQ(write(s, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    bytes in;
    const int64_t end = now_ms() + 2000;
    while ((in.empty() || in.back() != 0x7E) && now_ms() < end) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t b[256];
      const ssize_t n = read(s, b, sizeof b);
      if (n <= 0) break;
      in.insert(in.end(), b, b + n);
    }
    EXPECT_GE(in.size(), 58u) << "round " << round;  // 55 bytes, check and flag
    close(s);
  }
  r.stop();
}

// A tty device: here the slave of a pty whose master plays the console.
TEST(Ports, TtyDeviceIsOpenedRaw) {
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(m, 0);
  ASSERT_EQ(grantpt(m), 0);
  ASSERT_EQ(unlockpt(m), 0);
  char name[128];
  ASSERT_EQ(ptsname_r(m, name, sizeof name), 0);
  port_config pc;
  pc.type = port_config::kind::tty;
  pc.tty_path = name;
  pc.fast = true;
  sim_runner r(std::make_unique<handset_device>(quick(link_kind::async)), pc);
  ASSERT_TRUE(r.start());
  // A request with a 0x7D escape and bytes a cooked tty would eat (^C, ^D, CR).
  bytes req;
  const bytes pkt{0x0E, 0x03, 0x04, 0x0D, 0x7D};
  wire_encode(link_kind::async, pkt.data(), pkt.size(), req);
  ASSERT_EQ(write(m, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  bytes in;
  const int64_t end = now_ms() + 2000;
  while ((in.empty() || in.back() != 0x7E) && now_ms() < end) {
    pollfd p{m, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    uint8_t b[256];
    const ssize_t n = read(m, b, sizeof b);
    if (n > 0) in.insert(in.end(), b, b + n);
  }
  EXPECT_EQ(in, req);  // a vocoder poke is answered with its echo
  r.stop();
  close(m);
}

// The console's side: `handset_port sim` follows the console's settings.
TEST(Ports, InProcessHandsetFollowsTheConsoleSettings) {
  kv_sio_mode = 1;  // monosync
  kv_model = 4;     // rowan
  kvsim_set_args("--fast");
  const int fd = kvsim_open_handset();
  ASSERT_GE(fd, 0);
  bytes req;
  const bytes pkt{0x00};
  wire_encode(link_kind::mono, pkt.data(), pkt.size(), req);
  ASSERT_EQ(write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  bytes in;
  const int64_t end = now_ms() + 2000;
  while (in.size() < 61 && now_ms() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    uint8_t b[256];
    const ssize_t n = read(fd, b, sizeof b);
    if (n <= 0) break;
    in.insert(in.end(), b, b + n);
  }
  ASSERT_EQ(in.size(), 61u);  // header and the 55-byte version
  EXPECT_EQ(in[0], 0x1D);
  EXPECT_EQ(in[6], 0x00);
  EXPECT_EQ(in[6 + 49], 4);  // the model
  EXPECT_EQ(kvsim_handset_counts().rfind("received 1 answered 1 ", 0), 0u)
      << kvsim_handset_counts();
  close(fd);  // the simulator ends with the console's end
  kvsim_set_args("");
  kv_sio_mode = 0;
  kv_model = 0;
}

TEST(Ports, InProcessNavigationUnitAnswersTheEtakPoll) {
  is_gps = 0;
  setenv("KVSIM_ARGS", "--fast", 1);
  const int fd = kvsim_open_nav();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "\x1b]2", 3), 3);
  std::string in;
  const int64_t end = now_ms() + 2000;
  while ((in.empty() || in.back() != '\n') && now_ms() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char b[64];
    const ssize_t n = read(fd, b, sizeof b);
    if (n <= 0) break;
    in.append(b, static_cast<size_t>(n));
  }
  EXPECT_EQ(in.size(), 31u);
  close(fd);
  unsetenv("KVSIM_ARGS");
}

}  // namespace
}  // namespace kvsim::test
