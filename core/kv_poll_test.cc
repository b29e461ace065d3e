// The main loop's polling step per screen and its error colours.
#include "core/kv_poll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/kv.h"
#include "link/kv_com.h"
#include "link/kv_sio.h"
#include "log/kvlogint.h"
#include "log/xms_log.h"
#include "platform/serial_port.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_scr.h"
#include "screen/kv_stat.h"
#include "screen/poll_test_util.h"

namespace {

using poll_test::bytes;

TEST(Poll, StatusRotation) {
  poll_test::handset hs;
  bytes status(48, 0);
  status[0] = 0x0C;
  hs.answer(0x0C, status);  // analog: no log fetch
  bytes version(55, 0);
  hs.answer(0x00, version);
  hs.answer(0x3F, {0x3F, 0x82, 0, 0});
  version_known = 1;
  for (int i = 0; i < 4; ++i) do_next_scrn_action(kScrStatus);
  std::vector<uint8_t> codes;
  for (const auto& r : hs.requests) codes.push_back(r.packet[0]);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x0C, 0x00, 0x3F}));
  EXPECT_EQ(hs.count(0x10), 0);

  status[8] = 1;  // CDMA: the fourth step fetches logs
  hs.answer(0x0C, status);
  for (int i = 0; i < 4; ++i) do_next_scrn_action(kScrStatusCam);
  EXPECT_EQ(hs.count(0x10), 1);  // unanswered: the fetch stops after one try
  EXPECT_EQ(hs.requests.size(), 7u);

  // Screens without polling send nothing; the Markov screen asks every call.
  do_next_scrn_action(kScrHelp);
  do_next_scrn_action(kScrMarkov);
  do_next_scrn_action(kScrMarkov);
  EXPECT_EQ(hs.count(0x1A), 2);
  EXPECT_EQ(hs.requests.size(), 9u);
}

TEST(Poll, ErrorColoursAndMaskAfterTimeout) {
  poll_test::handset hs;
  hs.answer(0x0F, {0x0F, 0, 0, 0, 0});
  ex_mem_status = kLogOk;  // a store: masks are sent
  com_errors_g = 0;
  timeouts_g = 0;
  err_pkts = 0;
  poll_error_steps();
  const int base = hs.count(0x0F);
  ++com_errors_g;
  poll_error_steps();
  EXPECT_EQ(fld_com_errs.vattr, 0x8C);
  EXPECT_EQ(com_errs_value, 1);
  poll_error_steps();
  EXPECT_EQ(fld_com_errs.vattr, 0x0F);
  EXPECT_NE(fld_bad_pkts.vattr, 0x0C);
  err_pkts = 1;
  poll_error_steps();
  EXPECT_EQ(fld_bad_pkts.vattr, 0x0C);
  // One send per change of the timeout count.
  timeouts_g += 3;
  poll_error_steps();
  poll_error_steps();
  EXPECT_EQ(hs.count(0x0F), base + 1);
  EXPECT_EQ(could_set_logmask, 1);
  hs.silence(0x0F);
  ++timeouts_g;
  poll_error_steps();
  EXPECT_EQ(hs.count(0x0F), base + 2);
  EXPECT_EQ(could_set_logmask, 0);
  ex_mem_status = kLogNotUp;
}

// The link line of the status screen sits in its bottom frame line: a
// shorter text that follows a longer one leaves no trace of it.
TEST(Poll, LinkTextThatShrinksLeavesNoTrace) {
  const field_tables_type t = field_tables();
  scr_init(kScrStatus, t.statics, t.varys, t.edits);
  cur_scrn_g = kScrStatus;
  const auto row23 = [] {
    std::string s;
    for (int c = 0; c < kScrCols; ++c) s += static_cast<char>(scr_at(c, 23).ch);
    return s;
  };
  const std::string frame = row23();
  const char* saved = kv_sio_status_txt;
  struct Case {
    const char* first;
    const char* then;
  };
  const Case cases[] = {
      {"SDLC 57.6K - Multidrop", "Async 9.6K baud"},
      {kSerialInUseText, "Async 38.4K baud"},
  };
  for (const Case& c : cases) {
    for (const char* text : {c.first, c.then}) {
      kv_sio_status_txt = text;
      poll_error_steps();
      scr_vary_draw(&stat_f.link_status);  // the key task's repaint
    }
    std::string want = frame;
    want.replace(39, std::strlen(c.then), c.then);
    EXPECT_EQ(row23(), want) << c.first;
  }
  kv_sio_status_txt = saved;
  poll_error_steps();
}

}  // namespace
