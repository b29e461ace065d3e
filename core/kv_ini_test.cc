/*
 * Checks how kv.ini text and command-line arguments change the global settings and what is printed
 * for them. The in-process tests feed text to ini_read_file or arguments to proc_cmd_line, then
 * compare a Snapshot of the globals with the defaults plus one expected change. The settings are
 * shared by the whole process, so a case that expects the defaults has to call reset_settings
 * first. Input that ends the program would end the test run as well; the last test therefore
 * starts the real kv binary in a temporary folder and compares its output and exit status.
 */
#include "core/kv_ini.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X in place, so it needs a writable string; path_ takes its own copy
    // before pattern goes out of scope.
    std::string pattern = (fs::temp_directory_path() / "kv_ini_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error_code, remove_all reports a file system failure there instead of throwing, and
    // an exception leaving a destructor would end the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string write(const std::string& name, const std::string& content) const {
    std::string file = path_ + "/" + name;
    // Binary mode keeps "\r\n" and NUL bytes as given. The unnamed stream is closed at the end of
    // this statement, so the text is in the file before a caller reads it.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::string path_;
};

// The values here must agree with the baseline in with(); change one and the other has to follow,
// or comparisons after a reset fail.
void reset_settings() {
  kv_model = 0;
  kv_sio_mode = 0;
  async_rate_index = 2;
  tx_hdlc_addr_g = 255;
  hdlc_addr_search_status = 1;
  multi_ok = 1;
  sleep_status = is_gps = gps_rx_only = is_geo = is_toshiba = logname = twohund_mw = 0;
  handset_port = "/dev/ttyS1";
  nav_port = "/dev/ttyS0";
  log_store_kib = 65536;
  nav_nmea = 0;
  nav_nmea_rate = 4800;
}

// Every setting that the file and the command line can change, for comparing.
struct Snapshot {
  // snapshot() and with() fill these members by position, so their order matters: a new member
  // needs its place in both, and in operator<< to show up in failure messages.
  uint16_t model, link, rate;
  uint8_t addr, search, multi, sleep, gps, rx_only, geo, toshiba, logname, twohund;
  std::string handset, nav;
  uint32_t store;
  // The defaulted comparison takes in each member, so a newly added one is compared without
  // further work.
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  return {kv_model,     kv_sio_mode,  async_rate_index, tx_hdlc_addr_g, hdlc_addr_search_status,
          multi_ok,     sleep_status, is_gps,           gps_rx_only,    is_geo,
          is_toshiba,   logname,      twohund_mw,       handset_port,   nav_port,
          log_store_kib};
}

// GoogleTest prints a Snapshot through this operator when a comparison fails, and finds it because
// it is in the same namespace as the type. The uint8_t members are cast to int, as they would
// otherwise print as characters.
std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  return os << "model " << s.model << " link " << s.link << " rate " << s.rate << " addr "
            << int(s.addr) << " search " << int(s.search) << " multi " << int(s.multi) << " sleep "
            << int(s.sleep) << " gps " << int(s.gps) << " rx_only " << int(s.rx_only) << " geo "
            << int(s.geo) << " toshiba " << int(s.toshiba) << " logname " << int(s.logname)
            << " 200mW " << int(s.twohund) << " handset '" << s.handset << "' nav '" << s.nav
            << "' store " << s.store;
}

// Expected settings: the defaults with the given changes.
Snapshot with(void (*change)(Snapshot&)) {
  Snapshot s{0, 0, 2, 255, 1, 1, 0, 0, 0, 0, 0, 0, 0, "/dev/ttyS1", "/dev/ttyS0", 65536};
  change(s);
  return s;
}

// GoogleTest builds a new fixture object for each test, so dir_ is a new folder each time, while
// the settings are globals and have to be reset by hand on both sides of the test.
class IniFile : public ::testing::Test {
 protected:
  void SetUp() override { reset_settings(); }
  void TearDown() override { reset_settings(); }

  // Reads content as kv.ini; returns the function's result, output in out_.
  bool read(const std::string& content) {
    std::string path = dir_.write("kv.ini", content);
    // Only the reader runs between the start and the end of the capture, so out_ holds just its
    // messages. Nothing is reset here: several reads in one test build on each other's settings.
    testing::internal::CaptureStdout();
    bool both = ini_read_file(path.c_str());
    out_ = testing::internal::GetCapturedStdout();
    return both;
  }

  TempDir dir_;
  std::string out_;
};

// Link 0 is both the default and what "protocol sdlc" chooses, so the value alone cannot show that
// a link was chosen. "model kv_lite" by itself gives link 2, but after "protocol sdlc" the link
// stays 0 and the result is still true.
TEST_F(IniFile, LinesSetTheSettings) {
  struct Case {
    // A std::string, because one case holds a NUL: "model\0portable\n" is given with its length, 5
    // + 1 + 8 + 1 = 15, as a plain literal would be cut after "model".
    std::string content;
    bool both;  // a model and a link were set
    // A lambda without captures converts to this plain function pointer; it edits the defaults, so
    // a case names only what differs.
    void (*change)(Snapshot&);
  };
  // Good lines print nothing.
  const Case cases[] = {
      {"model portable\n", true, [](Snapshot& s) { s.model = 1, s.link = 1; }},
      {"model portable\nprotocol async\n", true, [](Snapshot& s) { s.model = 1, s.link = 2; }},
      // kv_lite takes the asynchronous link only when no earlier line chose one.
      {"protocol sdlc\nmodel kv_lite\n", true, [](Snapshot& s) { s.link = 0; }},
      {"protocol monosync\nmodel mobile\n", true, [](Snapshot& s) { s.link = 1; }},
      {"model kv_lite\nprotocol sdlc\n", true, [](Snapshot& s) { s.link = 0; }},
      {"model kv_lite\n", true, [](Snapshot& s) { s.link = 2; }},
      {"MODEL = CED\n", false, [](Snapshot& s) { s.model = 2; }},
      {"model cedar2\n", true, [](Snapshot& s) { s.model = 3, s.link = 2; }},
      {"m:r\n", true, [](Snapshot& s) { s.model = 4, s.link = 2; }},
      {"model LARCH\n", true, [](Snapshot& s) { s.model = 5, s.link = 3; }},
      {"protocol kvc\n", false, [](Snapshot& s) { s.link = 3; }},
      {"async_baudrate 9.6k\n", false, [](Snapshot& s) { s.rate = 0; }},
      {"a 1\n", false, [](Snapshot& s) { s.rate = 1; }},
      {"a 11\n", false, [](Snapshot& s) { s.rate = 4; }},
      {"gps\twillow\nwillow\n", false, [](Snapshot& s) { s.gps = 1, s.geo = 1; }},
      {"sleep on\n", false, [](Snapshot& s) { s.sleep = 1; }},
      {"sleep on\nsleep o\n", false, [](Snapshot&) {}},
      {"sleep maybe\n", false, [](Snapshot&) {}},
      {"mono_pad 3\n", false, [](Snapshot&) {}},
      {"multi_addr 0\n", false, [](Snapshot& s) { s.multi = 0, s.search = 0; }},
      {"multi_addr 17\n", false, [](Snapshot& s) { s.addr = 17, s.search = 0; }},
      {"multi_addr 255\nmu SEA\n", false, [](Snapshot& s) { s.addr = 255, s.search = 1; }},
      {"; a comment\n\n  \t\n   ;model portable\nmodel rowan\n", true,
       [](Snapshot& s) { s.model = 4, s.link = 2; }},
      {"model portable\r\nprotocol sdlc\r\n", true, [](Snapshot& s) { s.model = 1; }},
      // A NUL byte separates tokens like a blank.
      {std::string("model\0portable\n", 15), true, [](Snapshot& s) { s.model = 1, s.link = 1; }},
  };
  for (const Case& c : cases) {
    reset_settings();
    bool both = read(c.content);
    EXPECT_EQ(both, c.both) << c.content;
    // This also covers "sleep maybe" and "mono_pad 3", which change nothing and yet give no
    // message.
    EXPECT_EQ(out_, "") << c.content;
    EXPECT_EQ(snapshot(), with(c.change)) << c.content;
  }
}

// The tenth line is the one good line among bad ones. "models" and "portablex" fail because a
// keyword may be shortened but not lengthened.
TEST_F(IniFile, BadLinesAreReportedAndSkipped) {
  EXPECT_FALSE(
      read("model\n"
           "model xyz\n"
           "model portablex\n"
           "async_baudrate 100k\n"
           "protocol x25\n"
           "bogus 1\n"
           "mono_pad\n"
           "sleep\n"
           "protocol\n"
           "async_baudrate 57.6k\n"
           "models portable\n"));
  EXPECT_EQ(out_,
            "kv.ini:  Syntax error, line: 1\n"
            "kv.ini:  Invalid model, line: 2\n"
            "kv.ini:  Invalid model, line: 3\n"
            "kv.ini:  Invalid baudrate, line: 4\n"
            "kv.ini:  Invalid protocol, line: 5\n"
            "kv.ini:  Unrecognized tag, line: 6\n"
            "kv.ini:  Syntax error, line: 7\n"
            "kv.ini:  Syntax error, line: 8\n"
            "kv.ini:  Syntax error, line: 9\n"
            "kv.ini:  Unrecognized tag, line: 11\n");
  EXPECT_EQ(snapshot(), with([](Snapshot& s) { s.rate = 3; }));
}

TEST_F(IniFile, PlatformTagsTakeTheRestOfTheLine) {
  EXPECT_FALSE(
      read("handset_port = tcp:192.0.2.7:4001  \n"
           "nav_port:sim\r\n"
           "log_store 1024\n"));
  EXPECT_EQ(out_, "");
  EXPECT_EQ(handset_port, "tcp:192.0.2.7:4001");
  EXPECT_EQ(nav_port, "sim");
  EXPECT_EQ(log_store_kib, 1024u);

  // The short forms: "m" stays model, "mo" too; "h", "n" and "l" are new.
  EXPECT_TRUE(read("h /dev/pts/7\nn=:odd\nl 4194303\nm p\nmo c\n"));
  EXPECT_EQ(out_, "");
  EXPECT_EQ(handset_port, "/dev/pts/7");
  // From "n=:odd" only the one leading "=" is removed; the ":" after it belongs to the value.
  EXPECT_EQ(nav_port, ":odd");
  EXPECT_EQ(log_store_kib, 4194303u);
  // "m p" sets model 1 together with a link, which is why the read returned true; "mo c" then
  // replaces the model with 2.
  EXPECT_EQ(kv_model, 2);

  // "nav_port = " has nothing left once the blanks and the "=" are removed, so it counts as a
  // missing value. The size 4194303 was taken above while 4194304 and 0 are refused here, and
  // "12k" is refused whole instead of being read as 12.
  EXPECT_FALSE(
      read("handset_port\nnav_port = \nlog_store 0\nlog_store 4194304\nlog_store 12k\n"
           "log_store\n"));
  EXPECT_EQ(out_,
            "kv.ini:  Syntax error, line: 1\n"
            "kv.ini:  Syntax error, line: 2\n"
            "kv.ini:  Invalid log store size, line: 3\n"
            "kv.ini:  Invalid log store size, line: 4\n"
            "kv.ini:  Invalid log store size, line: 5\n"
            "kv.ini:  Syntax error, line: 6\n");
  // These values are from the read before: refused lines leave the earlier setting in place.
  EXPECT_EQ(handset_port, "/dev/pts/7");
  EXPECT_EQ(log_store_kib, 4194303u);
}

TEST_F(IniFile, NavUnitNmeaWithItsRate) {
  struct unit_case {
    const char* line;
    uint8_t nmea;
    uint32_t rate;
    const char* out;
  };
  const unit_case cases[] = {
      {"nav_unit nmea\n", 1, 4800, ""},
      {"nav_unit = NMEA 9600\n", 1, 9600, ""},
      {"nav_u nmea 38400\n", 0, 4800, "kv.ini:  Invalid navigation unit rate, line: 1\n"},
      {"nav_unit taip\n", 0, 4800, "kv.ini:  Invalid navigation unit, line: 1\n"},
      {"nav_unit\n", 0, 4800, "kv.ini:  Syntax error, line: 1\n"},
  };
  for (const unit_case& c : cases) {
    reset_settings();
    out_.clear();
    read(c.line);
    EXPECT_EQ(out_, c.out) << c.line;
    // With "nmea 38400" the unit name is good but the rate is not, and the line is refused as a
    // whole: nav_nmea stays 0 and the rate stays 4800.
    EXPECT_EQ(nav_nmea, c.nmea) << c.line;
    EXPECT_EQ(nav_nmea_rate, c.rate) << c.line;
    EXPECT_EQ(nav_port, "/dev/ttyS0") << "\"n\" and \"nav\" stay nav_port";
  }
}

TEST_F(IniFile, LongLinesAreReadInPiecesOf128) {
  std::string tag_piece = "bogus" + std::string(123, 'x');  // exactly 128 characters
  ASSERT_EQ(tag_piece.size(), 128u);
  // Line 1 is two pieces: 128 characters, then "model rowan". A line of exactly
  // 128 characters (line 3 here) is one piece.
  EXPECT_TRUE(read(tag_piece + "model rowan\n" + "nonsense\n" + tag_piece + "\n" + "junk\n"));
  // Pieces are numbered, not lines: 1 is the 128-character tag, 2 the good "model rowan", 3
  // "nonsense", 4 the tag again and 5 "junk". The line end after a full piece of 128 does not
  // count as a piece of its own, otherwise "junk" would be 6.
  EXPECT_EQ(out_,
            "kv.ini:  Unrecognized tag, line: 1\n"
            "kv.ini:  Unrecognized tag, line: 3\n"
            "kv.ini:  Unrecognized tag, line: 4\n"
            "kv.ini:  Unrecognized tag, line: 5\n");
  EXPECT_EQ(kv_model, 4);

  // A value is cut at the piece's end too.
  EXPECT_FALSE(read("handset_port " + std::string(200, 'p') + "\n"));
  // "handset_port " takes 13 characters, so 115 of the 200 letters fit in the first piece. The
  // other 85 form piece 2, where they are taken for a tag and reported.
  EXPECT_EQ(handset_port, std::string(128 - 13, 'p'));
  EXPECT_EQ(out_, "kv.ini:  Unrecognized tag, line: 2\n");
}

TEST_F(IniFile, GarbageAndHugeFilesAreSurvived) {
  // Bytes without letters, NULs and control characters included: every piece
  // with a token is an unrecognised tag, nothing else happens.
  std::string garbage;
  // A fixed start value makes the bytes the same on every run, so a failure can be repeated. The
  // unsigned arithmetic wraps modulo 2^32 by definition, and bits 16 to 23 are used because the
  // low bits of such a generator repeat after a short period.
  uint32_t x = 12345;
  for (int i = 0; i < 100000; ++i) {
    x = x * 1103515245 + 12345;
    char c = static_cast<char>((x >> 16) & 0xFF);
    // A single letter can already be a valid tag ("m" is model) and would bring other messages or
    // change a setting, so letters become separators.
    if (std::isalpha(static_cast<unsigned char>(c))) c = '\0';
    garbage.push_back(c);
  }
  EXPECT_FALSE(read(garbage));
  std::istringstream lines(out_);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.rfind("kv.ini:  Unrecognized tag, line: ", 0), 0u) << line;
    ++count;
  }
  // Without output the loop above would check nothing and still pass.
  EXPECT_GT(count, 0);
  EXPECT_EQ(snapshot(), with([](Snapshot&) {}));

  // 4 MiB on one line: 32768 pieces, each numbered.
  EXPECT_FALSE(read(std::string(4 << 20, 'z')));
  EXPECT_EQ(std::count(out_.begin(), out_.end(), '\n'), 32768);
  // The number 32768 no longer fits a signed 16-bit counter, so this also shows that the numbering
  // does not wrap there.
  EXPECT_NE(out_.find("kv.ini:  Unrecognized tag, line: 32768\n"), std::string::npos);
}

// A folder named kv.ini cannot be read: it is asked about like a missing file.
TEST_F(IniFile, MissingFileAnswerOtherThanNGoesOn) {
  const std::string folder = dir_.path() + "/kv.ini";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  for (const std::string& path : {dir_.path() + "/no_such_kv.ini", folder}) {
    // Upper-case "N" and an empty input both go on. Lower-case "n" ends the process, so it is
    // tried in the Program test instead.
    for (const char* answer : {"y\n", "N\n", ""}) {
      std::string answer_file = dir_.write("answer", answer);
      // Reopening stdin on the new file drops whatever was buffered, and the end-of-file state,
      // from the previous answer.
      ASSERT_NE(std::freopen(answer_file.c_str(), "r", stdin), nullptr);
      testing::internal::CaptureStdout();
      EXPECT_FALSE(ini_read_file(path.c_str()));
      EXPECT_EQ(testing::internal::GetCapturedStdout(),
                "Warning:  Missing kv.ini file\nContinue?  y/n: ")
          << path << " " << answer;
      EXPECT_EQ(snapshot(), with([](Snapshot&) {}));
    }
  }
}

// A token matches when a tag begins with it, so "mon" passes over model and reaches mono_pad at 4,
// and "n" gives nav_port at 9 because nav_unit comes later. "log_stores" is longer than its tag
// and matches none.
TEST(FindTag, FirstTagInTableOrderWins) {
  struct Case {
    const char* token;
    int tag;
  };
  const Case cases[] = {
      {"m", 0},
      {"MOD", 0},
      {"mon", 4},
      {"mu", 6},
      {"a", 1},
      {"g", 2},
      {"w", 3},
      {"s", 5},
      {"p", 7},
      {"h", 8},
      {"n", 9},
      {"l", 10},
      {"LOG_STORE", 10},
      {"log_stores", kIniTagCount},
      {"x", kIniTagCount},
  };
  for (const Case& c : cases) {
    // findtag writes lower case into its argument, so it gets a writable copy; changing a string
    // literal is undefined.
    char token[32];
    std::snprintf(token, sizeof token, "%s", c.token);
    EXPECT_EQ(findtag(token), c.tag) << c.token;
  }
  char token[] = "ProTo";
  findtag(token);
  EXPECT_STREQ(token, "proto");  // lower-cased in place
}

// "mystery" acts like "m", while after "g" and "i" the second character counts too: "g2" adds
// rx_only and "gx" does not. "i2", "o" and "Overlay" are accepted without any effect.
TEST(CommandLine, FirstCharacterDecides) {
  struct Case {
    std::vector<const char*> args;
    void (*change)(Snapshot&);
  };
  // clang-format off
  const Case cases[] = {
      {{"2"},            [](Snapshot& s) { s.twohund = 1; }},
      {{"a"},            [](Snapshot& s) { s.link = 2, s.rate = 2; }},
      {{"C"},            [](Snapshot& s) { s.link = 2, s.rate = 0; }},
      {{"mystery"},      [](Snapshot& s) { s.link = 2, s.rate = 1; }},
      {{"g2"},           [](Snapshot& s) { s.gps = 1, s.rx_only = 1; }},
      {{"gx"},           [](Snapshot& s) { s.gps = 1; }},
      {{"i1"},           [](Snapshot& s) { s.model = 2, s.link = 1; }},
      {{"i2", "I"},      [](Snapshot&) {}},
      {{"L"},            [](Snapshot& s) { s.logname = 1; }},
      {{"n"},            [](Snapshot& s) { s.model = 4, s.link = 2; }},
      {{"o", "Overlay"}, [](Snapshot&) {}},
      {{"p"},            [](Snapshot& s) { s.model = 1, s.link = 1; }},
      {{"s"},            [](Snapshot& s) { s.sleep = 1; }},
      {{"t"},            [](Snapshot& s) { s.toshiba = 1; }},
      {{"v"},            [](Snapshot& s) { s.geo = 1; }},
      // Later arguments override earlier ones.
      {{"p", "n", "c"},  [](Snapshot& s) { s.model = 4, s.link = 2, s.rate = 0; }},
  };
  // clang-format on
  for (const Case& c : cases) {
    reset_settings();
    std::vector<char*> argv{const_cast<char*>("kv")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    // Laid out like the argv of main: the program name, the arguments, then a null pointer that
    // argc does not count.
    argv.push_back(nullptr);
    int argc = static_cast<int>(argv.size() - 1);
    EXPECT_EQ(proc_cmd_line(argc, argv.data()), argc) << c.args[0];
    EXPECT_EQ(snapshot(), with(c.change)) << c.args[0];
  }
  // These are plain tests without the fixture's TearDown, so the globals are put back here for the
  // tests that follow.
  reset_settings();
}

TEST(CommandLine, OverridesTheFile) {
  reset_settings();
  TempDir dir;
  std::string path = dir.write("kv.ini", "model portable\nasync_baudrate 57.6k\n");
  testing::internal::CaptureStdout();
  ini_read_file(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  char arg[] = "m";
  char* argv[] = {const_cast<char*>("kv"), arg, nullptr};
  proc_cmd_line(2, argv);
  // The file sets model 1, link 1 and rate 3; the argument "m" then changes link to 2 and rate to
  // 1 and leaves the model alone.
  EXPECT_EQ(kv_model, 1);
  EXPECT_EQ(kv_sio_mode, 2);
  EXPECT_EQ(async_rate_index, 1);
  reset_settings();
}

// --- The program itself, run in a prepared folder --------------------------

struct RunResult {
  std::string out;
  int status = -1;  // exit status, or -1 when it did not exit by itself in time
};

// Runs the kv program in dir with args, feeding stdin_text; waits at most
// deadline for it to end.
RunResult run_kv(const std::string& dir, const std::vector<std::string>& args,
                 const std::string& stdin_text,
                 std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  // In each pair [0] is the end to read from and [1] the end to write to: in_pipe becomes the
  // program's standard input, out_pipe its standard output.
  int in_pipe[2], out_pipe[2];
  EXPECT_EQ(pipe(in_pipe), 0);
  EXPECT_EQ(pipe(out_pipe), 0);
  // The child changes its folder before execv, so KV_BINARY_DIR has to be an absolute path.
  std::string program = KV_BINARY_DIR "/kv";
  std::vector<char*> argv{program.data()};
  // execv takes writable char pointers, so the arguments are copied. argv points into these
  // strings: copies must not grow or go away before the exec.
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // _exit, not exit: the child is a copy of the test process and must not flush its buffers or
    // run its exit handlers. Status 127 matches no expected status, so a failed start shows up as
    // a failure.
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(in_pipe[0], STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    // Errors go to a file in the prepared folder, after the chdir, so they do not mix with the
    // output being compared; the caller adds them to its failure message.
    int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    // If the child kept its copy of in_pipe[1], its standard input would never come to an end.
    close(in_pipe[0]), close(in_pipe[1]), close(out_pipe[0]), close(out_pipe[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // The parent must give up its own writing end, or read below would not see the end of output
  // when the program exits.
  close(out_pipe[1]);
  // The program reads at most a character: the pipe takes the text at once.
  if (!stdin_text.empty()) {
    EXPECT_EQ(write(in_pipe[1], stdin_text.data(), stdin_text.size()),
              static_cast<ssize_t>(stdin_text.size()));
  }
  // Closing gives the program end of file after the text, which is what the "no answer" cases rely
  // on.
  close(in_pipe[1]);

  RunResult r;
  auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // The time left is worked out anew on each round, so the deadline covers the whole run and not
    // each single read.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;  // end of output: the program has gone
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  int wstatus = 0;
  pid_t done = 0;
  // WNOHANG makes waitpid return 0 while the program is still running, so the loop can also stop
  // at the deadline.
  while (std::chrono::steady_clock::now() < until &&
         (done = waitpid(pid, &wstatus, WNOHANG)) == 0) {
    usleep(1000);  // the output is closed; the exit follows at once
  }
  if (done != pid) {
    // Out of time: the program is killed and then waited for, so no dead process is left behind,
    // and status stays -1.
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
    return r;
  }
  // A program ended by a signal also keeps status -1, which no case expects.
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  return r;
}

// Compared character by character with the program's output, so blanks at the line ends and double
// blanks count: a change to the usage text has to be made here too.
std::string usage_text() {
  return "Usage:  kv [options]\n"
         "  v  -> use NTSC video\n"
         "  l  -> prompt for logfile name at exit\n"
         "  t  -> use with toshiba laptops\n"
         "  p  -> use with portable...monosync 38.4k\n"
         "  g  -> use the GPS for position logging\n"
         "  g2 -> use the GPS in timed reporting mode, no poll & resp\n"
         "  a  -> The kv lite version...async serial 38.4k \n"
         "  m  -> The kv lite version...async serial 19.2k \n"
         "  c  -> The kv lite version...async serial  9.6k \n"
         "  s  -> Turn on the sleep mode\n"
         "  i1 -> use with CEDAR1 in monosync communication mode\n"
         "  2  -> use with 200 mW phone\n"
         "  n  -> use with Juniper (ROWAN) in async comm. mode\n";
}

// Each case must make the program end before it starts its real work: by the answer "n", a fatal
// address, a bad argument or "?". In "negative address" the "?" prints nothing, because the file
// is read first and its fatal line ends the program.
TEST(Program, ConfigurationExits) {
  const std::string question = "Warning:  Missing kv.ini file\nContinue?  y/n: ";
  const std::string fatal = "Fatal initialization error in kv.ini:\n  ";
  struct Case {
    const char* what;
    const char* ini;  // nullptr: no kv.ini
    std::vector<std::string> args;
    std::string stdin_text;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {"missing file, answer n", nullptr, {}, "n\n", question, 0},
      {"missing file, answer N goes on", nullptr, {"?"}, "N\n", question + usage_text(), 0},
      {"missing file, no answer goes on", nullptr, {"?"}, "", question + usage_text(), 0},
      {"usage", "model portable\n", {"?"}, "", usage_text(), 0},
      {"usage after good options", "", {"p", "g2", "?x"}, "", usage_text(), 0},
      {"minus sign", "", {"-a"}, "", "Invalid command line argument\n" + usage_text(), 0},
      {"second argument bad",
       "",
       {"a", "x"},
       "",
       "Invalid command line argument\n" + usage_text(),
       0},
      {"empty argument", "", {""}, "", "Invalid command line argument\n" + usage_text(), 0},
      {"address too big",
       "multi_addr 256\n",
       {},
       "",
       fatal + "Multi-drop address out of range (1-255), line: 1\n",
       1},
      {"negative address",
       "; addresses\nmulti_addr -3\nmodel portable\n",
       {"?"},
       "",
       fatal + "Multi-drop address out of range (1-255), line: 2\n",
       1},
      {"junk address",
       "multi_addr 12abc\n",
       {},
       "",
       fatal + "Multi-drop address out of range (1-255), line: 1\n",
       1},
      {"address missing",
       "bogus\nmulti_addr\n",
       {},
       "",
       "kv.ini:  Unrecognized tag, line: 1\n" + fatal + "Syntax error: multi addr , line: 2\n",
       1},
      {"messages then usage",
       "bogus\nmodel xyz\nmulti_addr 1\nprotocol\n",
       {"?"},
       "",
       "kv.ini:  Unrecognized tag, line: 1\nkv.ini:  Invalid model, line: 2\n"
       "kv.ini:  Syntax error, line: 4\n" +
           usage_text(),
       0},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that a case without kv.ini does not find the one written
    // before it.
    TempDir dir;
    if (c.ini != nullptr) dir.write("kv.ini", c.ini);
    RunResult r = run_kv(dir.path(), c.args, c.stdin_text);
    std::ifstream err(dir.path() + "/stderr.txt");
    // The extra parentheses keep this from being parsed as the declaration of a function.
    std::string err_text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << err_text;
  }
}

}  // namespace
