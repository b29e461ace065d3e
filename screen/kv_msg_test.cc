// Debug messages: format expansion, message lines, levels, the dropped-count
// line, the clear-screen arguments and msg.log.
#include "screen/kv_msg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "nv/kv_qw.h"
#include "screen/kv_field.h"
#include "screen/kv_key.h"
#include "screen/poll_test_util.h"

namespace {

using poll_test::bytes;
using poll_test::put16;
using poll_test::put32;
using poll_test::put_text;

TEST(MsgFormat, Expansion) {
  struct {
    const char* format;
    uint32_t a1, a2, a3;
    const char* want;  // before the blank padding
  } cases[] = {
      {"x=%d y=%x", 5, 255, 0, "x=5 y=ff"},
      {"%d %d %d %d", 1, 2, 3, "1 2 3 Invalid dec or hex num"},
      {"%u", 0xFFFF, 0, 0, "-1"},  // low 16 bits, signed
      {"%x", 0x12345ABC, 0, 0, "5abc"},
      {"%ld %lx", 0xFFFFFFFE, 0xDEADBEEF, 0, "-2 deadbeef"},
      {"%lq end", 7, 0, 0, " endlid long format string"},  // overwritten by what follows
      {"%c%c", 'A', 'B', 0, "AB"},
      {"%d%d%d%c!", 1, 2, 3, "123!nvalid character"},
      {"%d%d%d%lx", 1, 2, 3, "123Invalid hex or dec num"},
      {"a%qb%d", 9, 0, 0, "ab9"},  // unknown conversion: nothing, no argument
      {"100%", 0, 0, 0, "100"},
      {"0123456789012345678901234567890123456789XYZ", 0, 0, 0,
       "012345678901234567890123456789012345678"},
  };
  for (const auto& c : cases) {
    char text[40];
    msg_format_str(text, c.format, c.a1, c.a2, c.a3);
    std::string want = c.want;
    want.resize(39, ' ');
    EXPECT_EQ(std::string(text), want) << c.format;
  }
}

// A message response: level, file, line, format, arguments, time.
bytes message(uint8_t level, const char* file, uint16_t line, const char* format, uint32_t a1 = 0,
              uint32_t a2 = 0, uint32_t a3 = 0, uint32_t dropped = 0, uint32_t total = 1,
              uint16_t waiting = 1) {
  bytes b(87, 0);
  b[0] = 0x1F;
  put16(b, 1, waiting);
  put32(b, 3, dropped);
  put32(b, 7, total);
  b[11] = level;
  put_text(b, 12, file, std::min<size_t>(std::strlen(file), 13));
  put16(b, 25, line);
  put_text(b, 27, format, std::min<size_t>(std::strlen(format), 40));
  put32(b, 67, a1);
  put32(b, 71, a2);
  put32(b, 75, a3);
  // 1 Jan 1996 13:14:15.250 is 504,921,600 + 47,655 s after 6 Jan 1980, less
  // the 5 days before the epoch; 0.25 s is 400 units of 1/1600 s.
  const uint64_t secs = 504921600ull - 432000 + 13 * 3600 + 14 * 60 + 15;
  qw_to_bytes(qw_make((secs * 1600 + 400) * 32768), b.data() + 79);
  return b;
}

class MsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    field_build_text_lines();
    level_cnt = 0;
    msg_level_show();
    dir_ = std::filesystem::temp_directory_path() / ("kv_msg_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    msg_close_log();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static std::string line(int i) { return reinterpret_cast<const char*>(msg_line_fields[i].data); }
  static std::string bottom() { return line(kTextLines - 1); }
  std::string log_text() {
    std::ifstream in(dir_ / "msg.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  poll_test::handset hs;
  std::filesystem::path dir_, old_;
};

TEST_F(MsgTest, LineLayoutAndColour) {
  hs.answer(0x1F, message(2, "search.c", 42, "Lost pilot %d", 7));
  msg_func(0);
  ASSERT_EQ(hs.requests.size(), 1u);
  EXPECT_EQ(hs.requests[0].packet, (bytes{0x1F, 0, 0}));
  std::string want = "search   H  0042  13:14:15.250  Lost pilot 7";
  want.resize(74, ' ');
  EXPECT_EQ(bottom(), want);
  EXPECT_EQ(msg_line_fields[kTextLines - 1].vattr, 14);
  EXPECT_EQ(fld_mobile_msgs.vattr, 0x8C);
  EXPECT_EQ(msg_total_value, 1u);

  // Paused: no request at all.
  msg_func(1);
  EXPECT_EQ(hs.requests.size(), 1u);
}

TEST_F(MsgTest, ScrollsUpToFivePerStep) {
  hs.answer(0x1F, message(0, "a.c", 1, "m", 0, 0, 0, 0, 1, 9));
  msg_func(0);
  EXPECT_EQ(hs.requests.size(), 5u);
  for (int i = kTextLines - 5; i < kTextLines; ++i)
    EXPECT_EQ(line(i).substr(0, 10), "a        L") << i;
  EXPECT_EQ(line(kTextLines - 6), std::string(74, ' '));
  EXPECT_EQ(msg_line_fields[kTextLines - 1].vattr, 15);
}

TEST_F(MsgTest, FileNames) {
  struct {
    const char* file;
    const char* want;
  } cases[] = {
      {"mc.c", "mc       M"},
      {"longername.c", "longernameM"},      // longer than 9: not cut
      {"abcdefghijklm", "abcdefghijklmM"},  // no ".": cut at its 13 characters
      {"ta\x1b[1m.c", "ta [1m   M"},        // control bytes never reach the screen
  };
  for (const auto& c : cases) {
    hs.answer(0x1F, message(1, c.file, 1, "x"));
    msg_func(0);
    EXPECT_EQ(bottom().substr(0, std::strlen(c.want)), c.want) << c.file;
  }
}

TEST_F(MsgTest, LevelFilterAndKeys) {
  level_cnt = 2;  // HIGH
  hs.answer(0x1F, message(1, "a.c", 1, "low"));
  msg_func(0);
  EXPECT_EQ(hs.requests.back().packet, (bytes{0x1F, 2, 0}));
  EXPECT_EQ(bottom(), std::string(74, ' '));  // below the level: not shown

  level_cnt = 4;
  msg_level('+');
  EXPECT_EQ(level_cnt, 5);
  EXPECT_EQ(std::string(msg_level_txt), "NONE  ");
  EXPECT_EQ(fld_msg_level.vattr, 0x08);
  const size_t asked = hs.requests.size();
  msg_func(0);
  EXPECT_EQ(hs.requests.size(), asked);  // NONE: no polling
  msg_level('+');
  EXPECT_EQ(level_cnt, 5);
  level_cnt = 0;
  msg_level('-');
  EXPECT_EQ(level_cnt, 0);
  EXPECT_EQ(std::string(msg_level_txt), "LOW   ");
  EXPECT_EQ(fld_msg_level.vattr, 0x0F);
}

TEST_F(MsgTest, ClearArgumentsBlankTheList) {
  hs.answer(0x1F, message(3, "a.c", 1, "first"));
  msg_func(0);
  hs.answer(0x1F, message(3, "a.c", 1, "clear", 0xFFFFFF0F, 0xFFFFFF1F, 0xFFFFFF2F));
  msg_func(0);
  for (int i = 0; i < kTextLines; ++i) EXPECT_EQ(line(i), std::string(74, ' '));
  EXPECT_EQ(msg_line_fields[kTextLines - 1].vattr, 0);
  EXPECT_EQ(fld_mobile_msgs.vattr, 0);
}

TEST_F(MsgTest, LogFileAndDroppedLine) {
  // Logging off: the count is only remembered.
  hs.answer(0x1F, message(4, "x.c", 6, "zero", 0, 0, 0, 10, 1, 1));
  msg_func(0);
  hs.by_code.clear();
  msg_save_setting(kKeyAltS);
  EXPECT_EQ(msg_save_status, 1);
  EXPECT_EQ(std::string(msg_log_txt), "ON ");
  hs.queue(0x1F, message(4, "x.c", 7, "one", 0, 0, 0, 10, 1, 2));
  hs.queue(0x1F, message(4, "x.c", 8, "two", 0, 0, 0, 13, 2, 1));
  msg_func(0);
  EXPECT_EQ(msg_dropped_value, 13u);
  msg_save_setting(kKeyAltS);
  EXPECT_EQ(msg_save_status, 0);
  std::string one = "x        F  0007  13:14:15.250  one";
  one.resize(73, ' ');
  std::string two = "x        F  0008  13:14:15.250  two";
  two.resize(73, ' ');
  EXPECT_EQ(log_text(), one + "\n------- Dropped 0003 messages -------\n" + two + "\n");

  // Alt-S appends; Alt-N starts the file anew.
  msg_save_setting(kKeyAltS);
  msg_func(0);
  msg_save_setting(kKeyAltS);
  const std::string appended = log_text();
  EXPECT_EQ(std::count(appended.begin(), appended.end(), '\n'), 4);
  msg_save_new_file(kKeyAltN);
  msg_save_new_file(kKeyAltN);
  EXPECT_EQ(log_text(), "");

  // A msg.log that cannot be opened shows "Bad  " and leaves logging off.
  std::filesystem::remove(dir_ / "msg.log");
  std::filesystem::create_directory(dir_ / "msg.log");
  msg_save_setting(kKeyAltS);
  EXPECT_EQ(msg_save_status, 0);
  EXPECT_EQ(std::string(msg_log_txt), "Bad  ");
  EXPECT_EQ(fld_msg_log.vattr, 0x0C);
}

// A response that ends inside the message: missing arguments count as used
// up, a missing time shows "?", nothing past the bytes received is read.
TEST_F(MsgTest, ShortResponse) {
  bytes b = message(0, "s.c", 5, "v=%d w=%d", 3, 4);
  b.resize(71);  // argument 1 only
  hs.answer(0x1F, b);
  msg_func(0);
  std::string want = "s        L  0005  ????????????  v=3 w=Invalid dec or hex num";
  want.resize(74, ' ');
  EXPECT_EQ(bottom(), want);
  b.resize(11);  // no level: not a message
  hs.answer(0x1F, b);
  msg_func(0);
  EXPECT_EQ(bottom(), want);
}

}  // namespace
