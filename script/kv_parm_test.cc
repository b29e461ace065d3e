#include "script/kv_parm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kv_keys.h"
#include "core/settings.h"
#include "script/ctl_test_util.h"

namespace {

using namespace ctl_test::names;

// Counter n (0-based over the whole answer) holds 1000 + n; the time stamp is
// 0 and the sync channel time one day of 80 ms frames.
bytes parm_answer(uint8_t code) {
  bytes p = packet(code, code == kCodeParm13k ? kParm13kLen : kParmLen);
  for (size_t at = 9, n = 0; at + 4 <= p.size(); at += 4, ++n) {
    if (at == kParmSysTime || at == kParmSysTime + 4) continue;
    ctl_test::put32(p, at, static_cast<uint32_t>(1000 + n));
  }
  ctl_test::put32(p, kParmSysTime, 86400 * 1000 / 80);
  ctl_test::put32(p, kParmSysTime + 4, 0);
  return p;
}

TEST(Parm, GetAllOnA13kModel) {
  ctl_test::reset(4);
  queue(parm_answer(kCodeParm13k));
  run_line("PARM_GET all");
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].packet, bytes{67});
  EXPECT_EQ(requests()[0].response_length, 417u);
  const strings t = texts();
  ASSERT_EQ(t.size(), 1u + 15 + 8 + 9 + 6 + 27);
  EXPECT_EQ(t[0], "TIMESTAMP:   1/06/80 00:00:00");
  EXPECT_EQ(t[1], "MUX1 Traffic Channel statistics   Reverse    Forward");
  // MUX1 category 1: reverse counter 0 (1000), forward counter 14 (1014).
  EXPECT_EQ(t[2], "9600, primary only                    1000       1014");
  EXPECT_EQ(t[16], "Paging Channel statistics");
  EXPECT_EQ(t[17], std::string(parm_page_names[0]) + "       1028");
  EXPECT_EQ(t[24], "Access Channel statistics");
  EXPECT_EQ(t[33], "Layer2 statistics");
  EXPECT_EQ(t[34], "RTC Tx needing ack > 0        1043");
  EXPECT_EQ(t[39], "MUX2 Traffic Channel statistics                  Reverse    Forward");
  // MUX2 category 1: counters 50 (reverse, after the sync time) and 76.
  EXPECT_EQ(t[40], "(1) 14400, primary or null traffic only" + std::string(7, ' ') +
                       "       1050       1076");
  EXPECT_EQ(t[65], "(26) Frame with insufficient frame quality" + std::string(4, ' ') +
                       "       1075       1101");
  EXPECT_EQ(script_test::shown()[1].attr, script_colour_attr(kColHelp));
  EXPECT_EQ(script_test::shown()[2].attr, script_colour_attr(kColResult));
}

TEST(Parm, GetGroupsAndFailures) {
  ctl_test::reset(0);
  queue(parm_answer(kCodeParm));
  run_line("PARM_GET mux2");  // not a 13k model: only the time stamp
  EXPECT_EQ(requests()[0].packet, bytes{35});
  EXPECT_EQ(texts(), strings{"TIMESTAMP:   1/06/80 00:00:00"});

  ctl_test::reset(0);
  queue(parm_answer(kCodeParm));
  run_line("PARM_GET layer2");
  EXPECT_EQ(texts().size(), 1u + 1 + 5);

  ctl_test::reset(0);
  run_line("PARM_GET page");  // time-out: the status line only
  EXPECT_EQ(texts(), strings{"There was a timeout (no response received)"});

  ctl_test::reset(0);
  queue({24});
  run_line("PARM_GET page");
  EXPECT_EQ(texts(), strings{"NUVA is not in proper mode (online/offline) for this command."});
  queue({});  // nothing arrived: a bad length, not the 24 still in the buffer
  script_test::shown().clear();
  run_line("PARM_GET page");
  EXPECT_EQ(texts(), strings{"There was an error (bad crc, bad length, etc)"});

  // A short answer: the counters that arrived, nothing past them, then the
  // bad-length line; without the time stamp too.
  ctl_test::reset(0);
  bytes p = parm_answer(kCodeParm);
  p.resize(kParmPage + 4 * 3 + 2);
  queue(p);
  run_line("PARM_GET page");
  EXPECT_EQ(texts().size(), 1u + 1 + 3 + 1);
  EXPECT_EQ(texts().back(), "There was an error (bad crc, bad length, etc)");
  ctl_test::reset(0);
  queue({kCodeParm, 0, 0});
  run_line("PARM_GET mux2");  // not a 13k model: the time stamp is all it shows
  EXPECT_EQ(texts(), strings{"There was an error (bad crc, bad length, etc)"});
}

TEST(Parm, SetSendsIdAndValue) {
  ctl_test::reset();
  bytes ok = packet(36, 9);
  queue(ok);
  queue(ok);
  run_line("PARM_SET -1 0");
  run_line("PARM_SET 3 0x12345678");
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[0].packet, (bytes{36, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(requests()[1].packet, (bytes{36, 3, 0, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(requests()[1].response_length, 9u);
  EXPECT_EQ(texts(), (strings{"PARM_SET: OK  1/06/80 00:00:00", "PARM_SET: OK  1/06/80 00:00:00"}));
}

TEST(Parm, PollStoresTheCounters) {
  ctl_test::reset(4);
  parm_fallback = false;
  scr_set_flag(&fld_mux1_fwd[0], kFlUnknown);
  queue(parm_answer(kCodeParm13k));
  EXPECT_TRUE(parm_scrn_action(27));
  EXPECT_TRUE(ctl_test::own_record(requests()[0]));
  EXPECT_EQ(requests()[0].packet, bytes{67});
  EXPECT_EQ(fld_mux1_fwd[0].data, 1014u);
  EXPECT_FALSE(scr_is_flag(&fld_mux1_fwd[0], kFlUnknown));
  EXPECT_EQ(fld_mux1_rev[0].data, 1000u);
  EXPECT_EQ(fld_mux1_rev[8].type, kFtStr);  // "N/A" stays a text
  EXPECT_EQ(fld_page[0].data, 1028u);
  EXPECT_EQ(fld_acc[7].data, 1042u);
  EXPECT_EQ(fld_layer2[4].data, 1047u);
  EXPECT_EQ(fld_mux2_rev[0].data, 1050u);
  EXPECT_EQ(fld_mux2_fwd[25].data, 1101u);
  EXPECT_EQ(fld_mux2_rev[25].type, kFtStr);
  EXPECT_EQ(std::string(sys_time_txt), " 1/07/80 00:00:00");
  EXPECT_FALSE(parm_scrn_action(6));
  EXPECT_EQ(requests().size(), 1u);
}

TEST(Parm, Code67FallbackAndFailedPolls) {
  ctl_test::reset(3);
  parm_fallback = false;
  queue(parm_answer(kCodeParm13k));
  parm_update_func();
  // The handset does not know 67: the flag is set and nothing else changes.
  queue({19}, 4);
  parm_update_func();
  EXPECT_TRUE(parm_fallback);
  EXPECT_EQ(fld_mux2_fwd[0].data, 1076u);
  EXPECT_FALSE(scr_is_flag(&fld_mux2_fwd[0], kFlUnknown));
  // The next poll uses 35 and leaves the MUX2 fields alone; success clears the flag.
  bytes p = parm_answer(kCodeParm);
  ctl_test::put32(p, kParmMux1Fwd, 7);
  queue(p);
  parm_update_func();
  EXPECT_EQ(requests().back().packet, bytes{35});
  EXPECT_EQ(requests().back().response_length, 209u);
  EXPECT_EQ(fld_mux1_fwd[0].data, 7u);
  EXPECT_EQ(fld_mux2_fwd[0].data, 1076u);
  EXPECT_FALSE(parm_fallback);

  // A time-out marks every counter unknown.
  parm_update_func();
  EXPECT_TRUE(scr_is_flag(&fld_mux1_fwd[0], kFlUnknown));
  EXPECT_TRUE(scr_is_flag(&fld_mux2_rev[3], kFlUnknown));
  EXPECT_TRUE(scr_is_flag(&fld_page[6], kFlUnknown));
  EXPECT_EQ(std::string(sys_time_txt), std::string(17, '?')
                                           .replace(2, 1, "/")
                                           .replace(5, 1, "/")
                                           .replace(8, 1, " ")
                                           .replace(11, 1, ":")
                                           .replace(14, 1, ":"));

  // A sleeping portable changes nothing.
  ctl_test::reset(1);
  queue(parm_answer(kCodeParm));
  parm_update_func();
  sleep_status = 1;
  parm_update_func();
  sleep_status = 0;
  EXPECT_FALSE(scr_is_flag(&fld_mux1_fwd[0], kFlUnknown));
  EXPECT_EQ(std::string(sys_time_txt), " 1/07/80 00:00:00");
}

TEST(Parm, ClearKeySendsClearAllQuietly) {
  ctl_test::reset();
  queue(packet(36, 9));
  parm_reset_key('C');
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].packet, (bytes{36, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_TRUE(ctl_test::own_record(requests()[0]));
  EXPECT_TRUE(script_test::shown().empty());
}

}  // namespace

namespace {

// The all-ones time stamp is unknown here as on every other display, not a
// date wrapped round the calendar.
TEST(Parm, AllOnesStampIsUnknown) {
  const std::string unknown = "\?\?/\?\?/\?\? \?\?:\?\?:\?\?";
  ctl_test::reset(4);
  parm_fallback = false;
  bytes p = parm_answer(kCodeParm13k);
  ctl_test::put32(p, kParmSysTime, 0xFFFFFFFF);
  ctl_test::put32(p, kParmSysTime + 4, 0xFFFFFFFF);
  for (size_t i = 0; i < 8; ++i) p[kParmStamp + i] = 0xFF;
  queue(p);
  EXPECT_TRUE(parm_scrn_action(27));
  EXPECT_EQ(std::string(sys_time_txt), unknown);
  queue(p);
  run_line("PARM_GET page");
  ASSERT_FALSE(texts().empty());
  EXPECT_EQ(texts()[0], "TIMESTAMP:  " + unknown);
  bytes ok = packet(36, 9);
  for (size_t i = 1; i < 9; ++i) ok[i] = 0xFF;
  queue(ok);
  script_test::shown().clear();
  run_line("PARM_SET 3 1");
  EXPECT_EQ(texts(), strings{"PARM_SET: OK " + unknown});
}

}  // namespace
