// tcp:HOST:PORT through a real serial device server: ser2net bridges a TCP
// port on 127.0.0.1 to a pty whose master is the scripted handset. Skipped
// when ser2net is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/test_exchange.h"

// Runs the handset link's exchanges through a ser2net child process: the link connects over TCP,
// the server copies the bytes to a pty, and the scripted peer answers at its other end. The
// fixture starts the link first and the server second, so the connection comes up only by
// retrying. The test then stops the server, lets one request time out, starts a new server on the
// same port and expects the next exchange to succeed.
extern char** environ;

namespace {

using test_exchange::Bytes;
using test_exchange::g_req;

constexpr const char* kSer2net = "/usr/sbin/ser2net";

// Binding with port 0 makes the kernel pick an unused port; closing the socket frees it for the
// server to listen on.
uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

class Ser2net : public test_exchange::ExchangeTest {
 protected:
  void SetUp() override {
    if (access(kSer2net, X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
    ASSERT_TRUE(peer.plug());
    port = free_port();
    start(2, "tcp:127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(run_server());
  }
  void TearDown() override {
    stop_server();
    ExchangeTest::TearDown();
  }
  bool run_server() {
    char pts[256] = {};
    // The peer's path is a symbolic link, and the server is given the tty it points to. The zeroed
    // array, read one byte short, keeps the name terminated.
    if (readlink(peer.path().c_str(), pts, sizeof pts - 1) <= 0) return false;
    // Each # stands where the YAML needs a line break.
    const std::string yaml = std::string("connection: &kv#  accepter: tcp,127.0.0.1,") +
                             std::to_string(port) + "#  connector: serialdev," + pts +
                             ",38400n81,local#  options:#    kickolduser: true";
    // ser2net removes its pid file when it ends: give it one of its own.
    pid_file = peer.path() + ".pid";
    const char* argv[] = {kSer2net,         "-n", "-u",         "-P",
                          pid_file.c_str(), "-Y", yaml.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const bool ok =
        posix_spawn(&server, kSer2net, &quiet, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&quiet);
    return ok;
  }
  void stop_server() {
    // With -1, kill would signal every process it may; TearDown gets here with that value if SetUp
    // skipped.
    if (server <= 0) return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    server = -1;
    unlink(pid_file.c_str());
  }
  // Retries the connection (the server takes a moment to listen).
  bool connected() {
    for (int i = 0; i < 100; ++i) {
      if (pump_until([] { return serial_get_state(serial_unit::handset) == serial_state::open; },
                     20)) {
        return true;
      }
      serial_test_retry(serial_unit::handset);
    }
    return false;
  }
  // n is both the payload byte and requester 0's total of finished requests, so calls count up
  // from 1 and a timeout uses a number too: 1, 2, timeout 3, then 4.
  bool exchange(uint8_t n) {
    go(0, {0x0C, n});
    Bytes req;
    if (!peer.read_frame(&req)) return false;
    EXPECT_EQ(req, (Bytes{0x0C, n}));
    peer.send_frame({0x0C, n, 0x7D});
    return done(0, n) && g_req[0].status == kStatusReceived;
  }

  test_peer::PtyPeer peer;
  uint16_t port = 0;
  pid_t server = -1;
  std::string pid_file;
};

TEST_F(Ser2net, ExchangesThroughTheServerAndBackAfterItRestarts) {
  ASSERT_TRUE(connected());
  ASSERT_TRUE(exchange(1));
  ASSERT_TRUE(exchange(2));
  stop_server();
  ASSERT_TRUE(
      pump_until([] { return serial_get_state(serial_unit::handset) != serial_state::open; }));
  go(0, {0x0C, 3});
  vek_test_ticks(kAsyncTimeoutTicks);
  ASSERT_TRUE(done(0, 3));
  EXPECT_EQ(g_req[0].status, kStatusTimeout);
  ASSERT_TRUE(run_server());
  ASSERT_TRUE(connected());
  ASSERT_TRUE(exchange(4));
}

}  // namespace
