#include "script/act_err.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ctl_test_util.h"

namespace {

using namespace ctl_test::names;

TEST(ActErr, ClearIndexRange) {
  const std::pair<const char*, int> rows[] = {
      {"ERR_CLR 0", 0},    {"ERR_CLR 19", 19}, {"ERR_CLR 255", 255},
      {"ERR_CLR -1", 255}, {"ERR_CLR 20", -1}, {"ERR_CLR 254", -1},
  };
  for (const auto& [line, index] : rows) {
    ctl_test::reset();
    queue({43, 0});
    run_line(line);
    if (index < 0) {
      EXPECT_TRUE(requests().empty()) << line;
      EXPECT_EQ(texts(), strings{"The storage address value is out of range"}) << line;
    } else {
      ASSERT_EQ(requests().size(), 1u) << line;
      EXPECT_EQ(requests()[0].packet, (bytes{43, static_cast<uint8_t>(index)})) << line;
      EXPECT_EQ(texts(), strings{"Err clr processed by NUVA"}) << line;
    }
  }
  // A time-out shows the status line and no rejection text: it has no code.
  ctl_test::reset();
  run_line("ERR_CLR 3");
  EXPECT_EQ(texts(), strings{"There was a timeout (no response received)"});
}

bytes err_answer(uint16_t logged) {
  bytes p = packet(42, 265);
  ctl_test::put16(p, 1, logged);
  ctl_test::put16(p, 3, 0x0102);
  auto rec = [&](size_t i, uint8_t count, const char* file, uint16_t line, bool fatal) {
    const size_t at = 5 + 13 * i;
    p[at] = static_cast<uint8_t>(i);
    p[at + 1] = count;
    memcpy(&p[at + 2], file, strnlen(file, 8));
    ctl_test::put16(p, at + 10, line);
    p[at + 12] = fatal ? 1 : 0;
  };
  rec(0, 3, "srch.c", 123, false);
  rec(17, 0x1F, "longname1", 4567, true);  // 9 characters: 8 are kept
  rec(19, 1, "mc.c", 7, false);
  return p;
}

// Address in columns 5-6, count in 20-21, file code from 34, line number at
// 46-49 and the fatal mark after it.
TEST(ActErr, GetShowsRecordsWithCounts) {
  ctl_test::reset();
  queue(err_answer(0x21));
  run_line("ERR_GET");
  EXPECT_EQ(texts(), (strings{
                         "The total logged messages : 0021",
                         "The total ignored messages : 0102",
                         "Storage addr    The err cnt    File code    Line #",
                         "      0              3            srch.c      0123 NF",
                         "     11             1F            longname    4567 F",
                         "     13              1            mc.c        0007 NF",
                     }));
}

TEST(ActErr, GetNoErrorsAndShortResponse) {
  ctl_test::reset();
  queue(err_answer(0));
  run_line("ERR_GET");
  EXPECT_EQ(texts(), (strings{"The total logged messages : 0000",
                              "The total ignored messages : 0102", "No errors"}));
  // Records past the response are not read: the answer stops inside record 17.
  ctl_test::reset();
  bytes p = err_answer(5);
  p.resize(5 + 13 * 17 + 6);
  queue(p);
  run_line("ERR_GET");
  EXPECT_EQ(texts().size(), 5u);
  EXPECT_EQ(texts()[3], "      0              3            srch.c      0123 NF");
  EXPECT_EQ(texts().back(), "There was an error (bad crc, bad length, etc)");
  // Counts that did not arrive are not read as zero ("No errors").
  for (size_t arrived : {1, 2, 4}) {
    ctl_test::reset();
    p = err_answer(0);
    p.resize(arrived);
    queue(p);
    run_line("ERR_GET");
    EXPECT_EQ(texts(), strings{"There was an error (bad crc, bad length, etc)"}) << arrived;
  }
  // With no errors logged, the counts are the whole answer that matters.
  ctl_test::reset();
  p = err_answer(0);
  p.resize(5);
  queue(p);
  run_line("ERR_GET");
  EXPECT_EQ(texts().back(), "No errors");
}

TEST(ActErr, SerCounters) {
  ctl_test::reset();
  bytes p = packet(45, 21);
  ctl_test::put32(p, 1, 1000);
  ctl_test::put32(p, 5, 700);
  ctl_test::put32(p, 9, 0);
  ctl_test::put32(p, 13, 0xFFFFFFFF);
  ctl_test::put32(p, 17, 2147483647);
  queue(p);
  run_line("SER_REPORT");
  queue({44});
  run_line("SER_RESET");
  EXPECT_EQ(texts(), (strings{
                         "Total Frame count :       1000",
                         "Full rate         :        700",
                         "Half rate         :          0",
                         "Quarter rate      :         -1",
                         "Eighth rate       : 2147483647",
                         "Successful SER_RESET",
                     }));
  // A cut answer: the counters that arrived, then the bad-length line.
  ctl_test::reset();
  p.resize(9);
  queue(p);
  run_line("SER_REPORT");
  queue({45});
  run_line("SER_REPORT");
  EXPECT_EQ(texts(), (strings{
                         "Total Frame count :       1000",
                         "Full rate         :        700",
                         "There was an error (bad crc, bad length, etc)",
                         "There was an error (bad crc, bad length, etc)",
                     }));
  ctl_test::reset();
  queue({19});  // err_chk makes this rejection an error: both lines
  run_line("SER_RESET");
  EXPECT_EQ(texts(), (strings{"There was an error (bad crc, bad length, etc)",
                              "NUVA cannot recognize this command."}));
}

}  // namespace
