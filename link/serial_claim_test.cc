// Which ttys the handset port may take: never a terminal that belongs to a
// session, never a reused pty number, always exclusively. Every pty here is
// the test's own pair; the "session" is a child that made the pty its
// controlling terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/kv_poll.h"
#include "link/test_exchange.h"
#include "screen/kv_field.h"

namespace {

using test_exchange::ExchangeTest;
using test_peer::Pty;
using test_peer::Session;

const char* link_text() {
  poll_error_steps();
  return stat_link_txt;
}

TEST(SerialPaths, OnlyNumberedPtySlavesAreBare) {
  struct Case {
    const char* path;
    bool bare;
  };
  const Case cases[] = {
      {"/dev/pts/3", true},       {"/dev/pts/117", true},  {"/dev/pts/", false},
      {"/dev/pts/ptmx", false},   {"/dev/ttyUSB0", false}, {"/dev/ttyS1", false},
      {"/tmp/kv-handset", false}, {"/dev/pts/3x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(serial_tty_bare_pty(c.path), c.bare) << c.path;
}

class SerialClaim : public ExchangeTest {};

struct SessionCase {
  const char* what;
  bool through_link;
  serial_state state;  // right after the refusal
};

class SessionTerminal : public ExchangeTest, public ::testing::WithParamInterface<SessionCase> {};

// A pty that is a session's controlling terminal is left untouched, and the
// link status line says why. Through a symbolic link kv keeps trying, and
// takes it once the session is over; a bare number is given up at once.
TEST_P(SessionTerminal, IsNeverUsed) {
  const SessionCase& c = GetParam();
  Pty pty;
  ASSERT_TRUE(pty.open());
  Session shell;
  ASSERT_TRUE(shell.start(pty.slave));
  const tcflag_t modes = pty.lflag();
  ASSERT_NE(modes & ECHO, 0u);
  std::string path = pty.slave;
  const std::string link = ::testing::TempDir() + "kv_claim_link." + std::to_string(getpid());
  if (c.through_link) {
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(pty.slave.c_str(), link.c_str()), 0);
    path = link;
  }
  const uint32_t opens = serial_open_count(serial_unit::handset);
  start(2, path);
  EXPECT_EQ(serial_get_state(serial_unit::handset), c.state);
  EXPECT_EQ(serial_open_count(serial_unit::handset), opens);
  EXPECT_EQ(pty.lflag(), modes) << "the terminal's modes were changed";
  EXPECT_STREQ(link_text(), kSerialInUseText);
  serial_test_retry(serial_unit::handset);
  EXPECT_EQ(serial_open_count(serial_unit::handset), opens);
  // The shell ends; the pty is nobody's terminal now.
  shell.end();
  serial_test_retry(serial_unit::handset);
  const bool taken = serial_get_state(serial_unit::handset) == serial_state::open;
  EXPECT_EQ(taken, c.through_link);
  if (taken) {
    EXPECT_STREQ(link_text(), "Async 38.4K baud");
  }
  ::unlink(link.c_str());
}

INSTANTIATE_TEST_SUITE_P(Paths, SessionTerminal,
                         ::testing::Values(SessionCase{"bare", false, serial_state::refused},
                                           SessionCase{"link", true, serial_state::waiting}),
                         [](const auto& info) { return std::string(info.param.what); });

// The check asks the kernel through a session of its own that tries to make
// the terminal its own: a free terminal comes back free (a session can still
// take it, the check says free again) and working; a session's is told as
// such, and free again once that session is over.
TEST(SessionCheck, TellsASessionsTerminalAndLeavesAFreeOneAsItWas) {
  Pty pty;
  ASSERT_TRUE(pty.open());
  const int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(serial_tty_in_session(fd));
  EXPECT_FALSE(serial_tty_in_session(fd));
  ASSERT_EQ(::write(pty.master, "x\n", 2), 2);  // a line: the pty is in canonical mode
  char in[4] = {};
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(::read(fd, in, sizeof in), 2) << "hung up by the check";
  EXPECT_EQ(in[0], 'x');
  {
    Session shell;
    ASSERT_TRUE(shell.start(pty.slave)) << "the check kept the terminal";
    EXPECT_TRUE(serial_tty_in_session(fd));
  }
  EXPECT_FALSE(serial_tty_in_session(fd));
  ::close(fd);
}

// The port is taken exclusively; after its pty hangs up, the bare number is
// not opened again even when a new pty gets it.
TEST_F(SerialClaim, HungUpPtyNumberIsNotReopened) {
  Pty pty;
  ASSERT_TRUE(pty.open());
  start(2, pty.slave);
  ASSERT_EQ(serial_get_state(serial_unit::handset), serial_state::open);
  const uint32_t opens = serial_open_count(serial_unit::handset);
  {
    const int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    int excl = 0;
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 1);
    ::close(fd);
  }
  const std::string number = pty.slave;
  pty.close_master();
  ASSERT_TRUE(
      pump_until([] { return serial_get_state(serial_unit::handset) != serial_state::open; }));
  EXPECT_EQ(serial_get_state(serial_unit::handset), serial_state::refused);
  EXPECT_STREQ(link_text(), kSerialGoneText);
  // Somebody's next pty: the kernel hands out the lowest free number (to
  // this test, or to whoever opens a pty first).
  std::vector<Pty> others(16);
  for (Pty& p : others) {
    ASSERT_TRUE(p.open());
    if (p.slave == number) break;
  }
  const bool reused = ::access(number.c_str(), F_OK) == 0;
  for (int i = 0; i < 3; ++i) serial_test_retry(serial_unit::handset);
  EXPECT_EQ(serial_open_count(serial_unit::handset), opens);
  EXPECT_EQ(serial_get_state(serial_unit::handset), serial_state::refused);
  if (!reused) GTEST_SKIP() << "nobody got " << number << " again";
}

}  // namespace
