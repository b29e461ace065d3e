// Which ttys the handset port may take: never a terminal that belongs to a
// session, never a reused pty number (by its path or by a link left naming
// it), always exclusively. Every pty here is
// the test's own pair; the "session" is a child that made the pty its
// controlling terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kv_poll.h"
#include "link/test_exchange.h"
#include "screen/kv_field.h"
#include "screen/kv_sim_pane_test_util.h"

namespace {

using test_exchange::ExchangeTest;
using test_exchange::g_req;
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

// Only the links to a pty slave are watched after a hang-up; a link to any
// other device (a USB adapter, a UART) is followed again at once.
TEST(SerialPaths, OnlyAPtySlaveCountsAsAPty) {
  Pty pty;
  ASSERT_TRUE(pty.open());
  const int slave = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_GE(slave, 0);
  ASSERT_GE(null, 0);
  EXPECT_TRUE(serial_tty_is_pty(slave));
  EXPECT_FALSE(serial_tty_is_pty(pty.master));
  EXPECT_FALSE(serial_tty_is_pty(null));
  ::close(slave);
  ::close(null);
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

// Opens ptys until one gets the number slave had (the kernel hands out the
// lowest free one, to whoever opens a pty first): its index in ptys, or -1.
int take_number(const std::string& slave, std::vector<Pty>* ptys) {
  for (Pty& p : *ptys) {
    if (!p.open()) return -1;
    if (p.slave == slave) return static_cast<int>(&p - ptys->data());
  }
  return -1;
}

// Puts a new symbolic link in place of link in one step, as the simulator does.
bool replace_link(const std::string& target, const std::string& link) {
  const std::string tmp = link + ".tmp";
  ::unlink(tmp.c_str());
  return ::symlink(target.c_str(), tmp.c_str()) == 0 && std::rename(tmp.c_str(), link.c_str()) == 0;
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A folder of the test's own, removed with what it holds.
struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const std::string& name)
      : path(std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string operator/(const char* file) const { return (path / file).string(); }
};

struct RelinkCase {
  const char* what;
  bool chain;        // the port is a link to the link that names the pty
  bool same_number;  // the new link names the pty that got the old number
};

class LinkToHungUpPty : public ExchangeTest, public ::testing::WithParamInterface<RelinkCase> {};

// A symbolic link to a pty that hung up is not followed while it stays as it
// was, even once another pty has the old number; put a new link in its place
// (to that very number, or to another pty) and the port opens what it names.
TEST_P(LinkToHungUpPty, WaitsUntilTheLinkIsReplaced) {
  const RelinkCase& c = GetParam();
  const TempFolder dir("kv_relink");
  const std::string named = dir / "handset";
  const std::string setting = c.chain ? dir / "port" : named;
  Pty pty;
  ASSERT_TRUE(pty.open());
  ASSERT_EQ(::symlink(pty.slave.c_str(), named.c_str()), 0);
  if (c.chain) {
    ASSERT_EQ(::symlink("handset", setting.c_str()), 0);
  }
  start(2, setting);
  ASSERT_EQ(serial_get_state(serial_unit::handset), serial_state::open);
  const uint32_t opens = serial_open_count(serial_unit::handset);
  const std::string number = pty.slave;
  pty.close_master();
  ASSERT_TRUE(
      pump_until([] { return serial_get_state(serial_unit::handset) != serial_state::open; }));
  EXPECT_EQ(serial_get_state(serial_unit::handset), serial_state::waiting);
  EXPECT_STREQ(link_text(), kSerialGoneText);
  std::vector<Pty> others(16);
  const int reused = take_number(number, &others);
  for (int i = 0; i < 3; ++i) serial_test_retry(serial_unit::handset);
  EXPECT_EQ(serial_open_count(serial_unit::handset), opens) << "followed the old link";
  EXPECT_EQ(serial_get_state(serial_unit::handset), serial_state::waiting);
  EXPECT_STREQ(link_text(), kSerialGoneText);

  Pty fresh;
  ASSERT_TRUE(fresh.open());
  const Pty& next = c.same_number && reused >= 0 ? others[static_cast<size_t>(reused)] : fresh;
  ASSERT_TRUE(replace_link(next.slave, named));
  serial_test_retry(serial_unit::handset);
  ASSERT_EQ(serial_get_state(serial_unit::handset), serial_state::open);
  EXPECT_EQ(serial_open_count(serial_unit::handset), opens + 1);
  EXPECT_STREQ(link_text(), "Async 38.4K baud");
  go(0, {0x0C});
  EXPECT_TRUE(pump_until([&next] { return readable(next.master); })) << "request not sent there";
  if (reused < 0) GTEST_SKIP() << "nobody got " << number << " again";
}

INSTANTIATE_TEST_SUITE_P(Replaced, LinkToHungUpPty,
                         ::testing::Values(RelinkCase{"by_one_to_the_same_number", false, true},
                                           RelinkCase{"by_one_to_another_pty", false, false},
                                           RelinkCase{"further_along_a_chain", true, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// The simulator as a program behind its --pty-link: its own hang-up puts a new
// pty in place first, and the port follows at once; killed (the link left
// naming its old pty), the port waits, and takes the next simulator's link.
TEST_F(SerialClaim, FollowsTheSimulatorsLinkButNotOneItLeftBehind) {
  const TempFolder dir("kv_sim_relink");
  const std::string link = dir / "handset";
  const auto link_is_new = [&link](const std::vector<serial_link_hop>& old) {
    return test_peer::within_deadline([&] {
      const std::vector<serial_link_hop> now = serial_tty_links(link);
      return !now.empty() && now != old && ::access(link.c_str(), F_OK) == 0;
    });
  };
  const auto exchange = [this](int n) {
    go(0, {0x0C});
    return done(0, n) && g_req[0].status == kStatusReceived;
  };
  pid_t sim =
      tmux_pane::spawn_kv_sim({"--pty-link", link, "--quiet", "--fast", "--hangup", "every:2"});
  ASSERT_TRUE(link_is_new({}));
  start(2, link);
  ASSERT_EQ(serial_get_state(serial_unit::handset), serial_state::open);
  ASSERT_TRUE(exchange(1));
  // The second request hangs up; the link already names the next pty.
  go(0, {0x0C});
  ASSERT_TRUE(
      pump_until([] { return serial_get_state(serial_unit::handset) != serial_state::open; }));
  EXPECT_EQ(serial_refusal(serial_unit::handset), nullptr);
  vek_test_ticks(kAsyncTimeoutTicks);
  ASSERT_TRUE(done(0, 2));
  serial_test_retry(serial_unit::handset);
  ASSERT_EQ(serial_get_state(serial_unit::handset), serial_state::open);
  ASSERT_TRUE(exchange(3));

  // Killed: its link stays behind, naming a number that is free again.
  const std::vector<serial_link_hop> left = serial_tty_links(link);
  ::kill(sim, SIGKILL);
  ::waitpid(sim, nullptr, 0);
  sim = -1;
  ASSERT_TRUE(
      pump_until([] { return serial_get_state(serial_unit::handset) != serial_state::open; }));
  EXPECT_STREQ(link_text(), kSerialGoneText);
  const uint32_t opens = serial_open_count(serial_unit::handset);
  serial_test_retry(serial_unit::handset);
  EXPECT_EQ(serial_open_count(serial_unit::handset), opens);
  ASSERT_EQ(serial_tty_links(link), left);

  sim = tmux_pane::spawn_kv_sim({"--pty-link", link, "--quiet", "--fast"});
  ASSERT_TRUE(link_is_new(left));
  serial_test_retry(serial_unit::handset);
  ASSERT_EQ(serial_get_state(serial_unit::handset), serial_state::open);
  EXPECT_STREQ(link_text(), "Async 38.4K baud");
  EXPECT_TRUE(exchange(4));
  tmux_pane::end_kv_sim(sim);
}

}  // namespace
