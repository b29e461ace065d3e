// build/kv-sim as a program: options, the pty path in the link file, counts
// on SIGUSR1 and at exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/settings.h"
#include "sim/sim_options.h"
#include "sim/sim_test_link.h"

namespace kvsim::test {
namespace {

struct program {
  pid_t pid = -1;
  int out = -1;  // its standard output
  std::string text;

  explicit program(std::vector<std::string> args) {
    int p[2];
    if (pipe(p) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(p[1], 1);
      close(p[0]);
      std::vector<char*> argv;
      static std::string bin = KV_BINARY_DIR "/kv-sim";
      argv.push_back(bin.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(p[1]);
    out = p[0];
  }
  ~program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  // Reads its output until it holds `want` (or the deadline passes).
  bool wait_for(const std::string& want, int timeout_ms = 3000) {
    const int64_t end = now_ms() + timeout_ms;
    while (text.find(want) == std::string::npos) {
      const int64_t left = end - now_ms();
      if (left <= 0) return false;
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char b[512];
      const ssize_t n = read(out, b, sizeof b);
      if (n <= 0) return false;
      text.append(b, static_cast<size_t>(n));
    }
    return true;
  }
  int wait_exit() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Its exit status, or -1 when it is still running after timeout_ms.
  int exit_within(int timeout_ms) {
    const int64_t end = now_ms() + timeout_ms;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (now_ms() >= end) return -1;
      poll(nullptr, 0, 10);
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The address byte kv puts in front of a request on each card with its
// multi-drop address: the address itself on SDLC, the station on KVC.
int console_address_byte(link_kind link, int addr) {
  if (link == link_kind::kvc) return ((addr & 3) != 0 ? (addr & 3) : 4) << 2;
  return link == link_kind::sdlc ? addr : -1;
}

// With both programs' defaults kv and kv-sim talk on every link; an explicit
// address is the one the handset answers.
TEST(Options, DefaultsAgreeWithTheConsole) {
  struct Case {
    std::vector<std::string> args;
    int console_addr;  // kv's multi-drop address
    bool answered;
  };
  const int kv_default = tx_hdlc_addr_g;
  const Case cases[] = {
      {{"--link", "async"}, kv_default, true},
      {{"--link", "mono"}, kv_default, true},
      {{"--link", "sdlc"}, kv_default, true},  // the broadcast address
      {{"--link", "kvc"}, kv_default, true},
      {{"--link", "kvc", "--address", "6"}, 6, true},
      {{"--link", "kvc", "--address", "6"}, kv_default, false},
      {{"--link", "sdlc", "--address", "7"}, 7, true},
  };
  for (const Case& c : cases) {
    sim_options o;
    std::string error;
    ASSERT_TRUE(sim_parse_options(c.args, o, error)) << error;
    sim_finish_options(o);
    o.dev.hs.acquire_s = 0;
    auto link = test_link::handset(o.dev);
    const bool answered =
        link->exchange({0x00}, console_address_byte(o.dev.link, c.console_addr), 300).has_value();
    EXPECT_EQ(answered, c.answered) << c.args[1] << " address " << c.console_addr;
  }
}

TEST(Program, HelpDocumentsEveryOptionTheParserTakes) {
  const std::string help = sim_help_text();
  // Every option the parser accepts is in the help text.
  std::ifstream src(KV_SOURCE_DIR "/sim/sim_options.cc");
  std::string line;
  int options = 0;
  while (std::getline(src, line)) {
    const size_t at = line.find("a == \"--");
    if (at == std::string::npos) continue;
    const size_t start = at + 6, end = line.find('"', start);
    const std::string opt = line.substr(start, end - start);
    EXPECT_NE(help.find(opt), std::string::npos) << opt;
    ++options;
  }
  EXPECT_GT(options, 30);
  // And every option the help text names is one the parser takes.
  std::ifstream src2(KV_SOURCE_DIR "/sim/sim_options.cc");
  const std::string code((std::istreambuf_iterator<char>(src2)), std::istreambuf_iterator<char>());
  for (size_t at = 0; (at = help.find("--", at)) != std::string::npos;) {
    size_t end = at + 2;
    while (end < help.size() &&
           (std::isalnum(static_cast<unsigned char>(help[end])) || help[end] == '-'))
      ++end;
    const std::string opt = help.substr(at, end - at);
    at = end;
    if (opt.size() > 2) {
      EXPECT_NE(code.find("a == \"" + opt + "\""), std::string::npos) << opt;
    }
  }
  program p({"--help"});
  EXPECT_TRUE(p.wait_for("Faults"));
  EXPECT_EQ(p.wait_exit(), 0);
  program bad({"--no-such-option"});
  EXPECT_EQ(bad.wait_exit(), 2);
}

int open_raw(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  if (fd >= 0 && tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

// Sends one status request on a raw pty slave; the answer's bytes, or none.
bytes status_exchange(int fd) {
  bytes req;
  const bytes pkt{0x0C};
  wire_encode(link_kind::async, pkt.data(), pkt.size(), req);
  bytes in;
  if (write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return in;
  const int64_t end = now_ms() + 3000;
  while ((in.empty() || in.back() != 0x7E) && now_ms() < end) {
    pollfd q{fd, POLLIN, 0};
    if (poll(&q, 1, 50) <= 0) continue;
    uint8_t b[256];
    const ssize_t n = read(fd, b, sizeof b);
    if (n <= 0) break;  // hung up
    in.insert(in.end(), b, b + n);
  }
  return in;
}

std::string link_target(const std::string& link) {
  char target[256] = {};
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Waits until the symbolic link names a pty other than `old`.
std::string wait_link(const std::string& link, const std::string& old) {
  std::string t;
  const int64_t end = now_ms() + 3000;
  while (((t = link_target(link)).empty() || t == old) && now_ms() < end) poll(nullptr, 0, 10);
  return t;
}

// --pty-link as the README, --help and docs/sim.md give it: the link names the
// pty, and after a hang-up it names the new one. At exit it goes: left behind,
// it would name a pty number that the next pty opened on the machine gets.
TEST(Program, PtyLinkFollowsTheHangUp) {
  const std::string link = ::testing::TempDir() + "kvsim_pty_link." + std::to_string(getpid());
  std::remove(link.c_str());
  program p({"--fast", "--quiet", "--hangup", "every:2", "--pty-link", link});
  const std::string first = wait_link(link, "");
  ASSERT_EQ(first.rfind("/dev/pts/", 0), 0u) << first;
  int fd = open_raw(link);
  ASSERT_GE(fd, 0);
  EXPECT_GE(status_exchange(fd).size(), 51u);
  EXPECT_TRUE(status_exchange(fd).empty());  // the second request hangs up
  close(fd);
  const std::string second = wait_link(link, first);
  EXPECT_EQ(second.rfind("/dev/pts/", 0), 0u) << second;
  fd = open_raw(link);
  ASSERT_GE(fd, 0);
  EXPECT_GE(status_exchange(fd).size(), 51u);
  close(fd);
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(link_target(link), "");
  std::remove(link.c_str());
}

// A link, link file or record that cannot be made ends the start (a script
// waiting for it would wait for ever), and a file of the user's in the
// link's place is left as it is.
TEST(Program, AFileItCannotMakeEndsTheStart) {
  const std::string dir = ::testing::TempDir() + "kvsim_bad_link." + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string notes = dir + "/notes.txt";
  std::ofstream(notes) << "mine\n";
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
  const std::vector<std::string> cases[] = {
      {"--pty-link", notes},
      {"--link-file", dir + "/no-dir/link"},
      {"--pty-link", dir + "/no-dir/link"},
      {"--record", dir + "/no-dir/record"},
      {"--sent-log", dir + "/no-dir/sent"},
      {"--nv-file", dir + "/no-dir/nv"},
      {"--nv-file", dir + "/folder"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> a = {"--fast", "--quiet"};
    a.insert(a.end(), args.begin(), args.end());
    program p(a);
    EXPECT_EQ(p.exit_within(10000), 1) << args[0] << " " << args[1];
  }
  std::ifstream in(notes);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "mine\n");
  // Nothing was left beside them.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) entries += e.exists();
  EXPECT_EQ(entries, 2);
  std::system(("rm -rf " + dir).c_str());
}

TEST(Program, AnswersOnItsPtyAndPrintsItsCounts) {
  const std::string link_file =
      ::testing::TempDir() + "kvsim_program_link." + std::to_string(getpid());
  std::remove(link_file.c_str());
  program p({"--fast", "--link-file", link_file});
  ASSERT_TRUE(p.wait_for("kv-sim: /dev/"));
  std::string path;
  std::ifstream(link_file) >> path;
  ASSERT_NE(p.text.find(path), std::string::npos);
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  bytes req;
  const bytes pkt{0x0C};
  wire_encode(link_kind::async, pkt.data(), pkt.size(), req);
  ASSERT_EQ(write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
  bytes in;
  const int64_t end = now_ms() + 3000;
  while ((in.empty() || in.back() != 0x7E) && now_ms() < end) {
    pollfd q{fd, POLLIN, 0};
    if (poll(&q, 1, 50) <= 0) continue;
    uint8_t b[256];
    const ssize_t n = read(fd, b, sizeof b);
    if (n > 0) in.insert(in.end(), b, b + n);
  }
  EXPECT_GE(in.size(), 51u);
  kill(p.pid, SIGUSR1);
  EXPECT_TRUE(p.wait_for("kv-sim handset: received 1 answered 1 "));
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait_exit(), 0);
  close(fd);
  std::remove(link_file.c_str());
}

}  // namespace
}  // namespace kvsim::test
