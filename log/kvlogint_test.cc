// Log masks and retrieval against a scripted handset.
#include "log/kvlogint.h"

#include <gtest/gtest.h>

#include "core/kv.h"
#include "log/log_test_util.h"
#include "log/xms_log.h"
#include "screen/kv_field.h"
#include "screen/kv_key.h"
#include "screen/kv_stat.h"
#include "screen/poll_test_util.h"
#include "script/kvscript.h"

namespace {

using log_test::bytes;
using log_test::packet;

// Runs the mask and fetch code against a scripted handset and an in-memory store. The code under
// test keeps its state in globals, so SetUp puts them back to a known start before each test.
class LogCapture : public ::testing::Test {
 protected:
  poll_test::handset hs;
  // Not owned: SetUp hands the object to the store and keeps this pointer so that a test can make
  // writes fail.
  store_io_mem* mem = nullptr;

  void SetUp() override {
    auto io = std::make_unique<store_io_mem>();
    mem = io.get();
    ASSERT_EQ(log_init_on(std::move(io), 100000, nullptr), kLogOk);
    // logging_setup is not run here, so the status is set by hand; without it set_logmask and
    // set_logging return false at once.
    ex_mem_status = kLogOk;
    hs.answer(0x0F, {0x0F, 0, 0, 0, 0});
    log_mask_g = kLogMaskStart;
    log_force_g = 0;
    log_active = 0;
    log_status_ind = 1;
    cur_scrn_g = kScrMain;
    // The last screen remembered by adjust_log_mask outlives a test. This brings it back to the
    // main screen, which may send a mask, so the handset's answer has to be in place first and the
    // requests are cleared afterwards.
    adjust_log_mask(kScrMain);
    xms_log_status(1);
    hs.requests.clear();
  }
  void TearDown() override {
    log_active = 0;
    log_release();
    ex_mem_status = kLogNotUp;
  }
  // The masks sent to the handset since the last call.
  std::vector<uint32_t> masks() {
    // Picks out the 5-byte mask requests and rebuilds each value from its little-endian bytes. The
    // top byte is widened first, since 0xFF shifted by 24 would not fit an int. Calling this and
    // ignoring the result just discards earlier requests.
    std::vector<uint32_t> m;
    for (const bytes& r : hs.packets())
      if (r.size() == 5 && r[0] == 0x0F)
        m.push_back(r[1] | r[2] << 8 | r[3] << 16 | uint32_t{r[4]} << 24);
    hs.requests.clear();
    return m;
  }
  // A get-log-packet response carrying p.
  static bytes rsp(const bytes& p, uint8_t more) {
    // The layout fetch_one reads: command code, more byte, 16-bit length with the low byte first,
    // then the packet at offset 4.
    bytes r = {0x10, more, static_cast<uint8_t>(p.size()), static_cast<uint8_t>(p.size() >> 8)};
    r.insert(r.end(), p.begin(), p.end());
    return r;
  }
};

// The forced kinds follow the screen: {from, to, logging on, mask sent}.
TEST_F(LogCapture, ForcedKindsFollowTheScreen) {
  struct row {
    uint8_t from, to;
    bool logging;
    std::vector<uint32_t> sent;
  } rows[] = {
      {kScrMain, kScrStatus, false, {kLogForceMask}},
      {kScrStatus, kScrStatusCam, false, {}},
      {kScrStatusCam, kScrTa, false, {}},
      {kScrTa, kScrLog, false, {0}},
      {kScrLog, kScrScript, false, {}},
      {kScrScript, kScrStatus, true, {kLogMaskStart | kLogForceMask}},
      {kScrStatus, kScrLog, true, {kLogMaskStart}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.from) << " -> " << int(r.to));
    // Moves to the starting screen while the previous row's logging state still holds; whatever
    // that sends is discarded, so only the second move is measured.
    adjust_log_mask(r.from);
    log_active = r.logging;
    masks();
    adjust_log_mask(r.to);
    EXPECT_EQ(masks(), r.sent);
  }
  // The operator's mask without 11 and 15 leaves them off outside 6, 16, 9.
  log_active = 1;
  // kLogMaskStart already contains bits 11 and 15, so the logging rows above send the same value
  // both ways. With 0x2, entering the status screen sends 0x8802, and a forced bit left behind on
  // leaving would show.
  log_mask_g = 0x00000002;
  adjust_log_mask(kScrStatus);
  masks();
  adjust_log_mask(kScrLog);
  EXPECT_EQ(masks(), std::vector<uint32_t>{0x00000002});
}

TEST_F(LogCapture, AFailedSendIsTriedAgainOnTheNextPass) {
  // A failed send leaves the remembered screen unchanged, so both passes send. Once the handset
  // answers, the first pass is remembered and the second returns early.
  hs.silence(0x0F);
  adjust_log_mask(kScrStatus);
  adjust_log_mask(kScrStatus);
  EXPECT_EQ(masks().size(), 2u);
  hs.answer(0x0F, {0x0F, 0, 0, 0, 0});
  adjust_log_mask(kScrStatus);
  adjust_log_mask(kScrStatus);
  EXPECT_EQ(masks().size(), 1u);
}

TEST_F(LogCapture, LoggingSwitch) {
  EXPECT_TRUE(set_logging(0));
  EXPECT_EQ(log_active, 1);
  EXPECT_STREQ(log_state_txt, "ON ");
  EXPECT_EQ(masks(), std::vector<uint32_t>{kLogMaskStart});
  hs.silence(0x0F);  // the handset does not take it: nothing changes
  EXPECT_TRUE(set_logging(1));
  EXPECT_EQ(log_active, 1);
  hs.answer(0x0F, {0x0F, 0, 0, 0, 0});
  // The toggle ends in off only because the refused switch-off above put the store back to on.
  EXPECT_FALSE(set_logging(2));
  EXPECT_EQ(log_active, 0);
  EXPECT_STREQ(log_state_txt, "OFF");
  hs.silence(0x0F);
  EXPECT_FALSE(set_logging(0));  // refused while off: stays off
  EXPECT_FALSE(set_logging(3));
  EXPECT_EQ(log_active, 0);
}

TEST_F(LogCapture, MaskEditing) {
  // Bits 0 and 2 are stripped: 0xFFFFFFFF & ~0x5 is 0xFFFFFFFA.
  log_mask_func(kScrOpChanged, &fld_log_mask, 0xFFFFFFFF);
  EXPECT_EQ(log_mask_g, 0xFFFFFFFAu);
  EXPECT_EQ(fld_log_mask.data, 0xFFFFFFFAu);
  EXPECT_STREQ(log_bit_txt[0], "Off");
  EXPECT_STREQ(log_bit_txt[1], "On ");
  for (int bit : {0, 2}) {
    log_mask_func2(kScrOpKey, &fld_log_bit[bit], ' ');
    EXPECT_EQ(log_mask_g, 0xFFFFFFFAu) << bit;
  }
  for (uintptr_t key : {uintptr_t{' '}, uintptr_t{'O'}, uintptr_t{kKeyEnter}}) {
    log_mask_func2(kScrOpKey, &fld_log_bit[3], key);
    // Each key toggles bit 3, which starts set: space clears it, O sets it and Enter clears it
    // again, so only O leaves 8.
    EXPECT_EQ(log_mask_g & 8, key == 'O' ? 8u : 0u) << key;
  }
  log_mask_func2(kScrOpKey, &fld_log_bit[3], 'X');
  EXPECT_EQ(log_mask_g & 8, 0u);
  EXPECT_TRUE(masks().empty());  // logging off: nothing sent
  log_active = 1;
  log_mask_func2(kScrOpKey, &fld_log_bit[4], ' ');
  // 0xFFFFFFFA without bit 3 is 0xFFFFFFF2, and toggling bit 4 off gives 0xFFFFFFE2.
  EXPECT_EQ(log_mask_g, 0xFFFFFFE2u);
  EXPECT_EQ(masks(), std::vector<uint32_t>{0xFFFFFFE2u | log_force_g});
}

TEST_F(LogCapture, LogmaskWhileOffOnlyStoresItThenLoggingOnUsesIt) {
  act_logmask(0x12);
  EXPECT_EQ(log_mask_g, 0x12u);
  EXPECT_TRUE(masks().empty());
  act_logging("on");
  EXPECT_EQ(log_active, 1);
  EXPECT_EQ(masks(), std::vector<uint32_t>{0x12});
  act_logging("Off");
  EXPECT_EQ(log_active, 0);
}

TEST_F(LogCapture, SixPacketsPerCallTheSeventhOnTheNext) {
  set_logging(0);
  std::vector<bytes> sent;
  for (int i = 0; i < 7; ++i) {
    sent.push_back(packet(1, 16 + i, static_cast<uint8_t>(i), 100 + i));
    // The first six responses all say more is queued, so the first call can end only through its
    // limit of six fetches.
    hs.queue(0x10, rsp(sent.back(), i < 6 ? 1 : 0));
  }
  hs.requests.clear();
  get_mobile_log();
  EXPECT_EQ(hs.count(0x10), 6);
  uint64_t total = 0;
  for (int i = 0; i < 6; ++i) total += sent[i].size();
  EXPECT_EQ(log_size(), total);
  get_mobile_log();
  EXPECT_EQ(hs.count(0x10), 7);  // the seventh, whose more byte is 0
  EXPECT_EQ(log_size(), total + sent[6].size());
  EXPECT_EQ(qw_value(log_last_time), 106u);
  // The start time comes from the first recorded packet alone, because recording it clears
  // log_status_ind; the last time moves with each one.
  EXPECT_EQ(qw_value(log_start_time), 100u);
  EXPECT_EQ(log_status_ind, 0);
}

// A response that is not a whole, consistent packet is never recorded and
// ends the call.
TEST_F(LogCapture, BadResponsesAreRefused) {
  set_logging(0);
  const bytes good = packet(1, 20, 1);
  bytes own_len_off = good;
  own_len_off[0] = 19;
  // Its own length field agrees with its size, so only the 12-byte minimum can reject it.
  bytes short_pkt = packet(1, 11, 1);
  bytes high_kind = good;
  high_kind[2] = 32;
  bytes past_end = rsp(good, 1);
  // The length still says 20 while 19 bytes follow, so fetch_one refuses it before log_take_packet
  // is called.
  past_end.resize(past_end.size() - 1);
  struct row {
    const char* what;
    bytes response;
  } rows[] = {
      {"length field disagrees", rsp(own_len_off, 1)},
      {"below 12 bytes", rsp(short_pkt, 1)},
      {"kind 32", rsp(high_kind, 1)},
      {"runs past the bytes received", past_end},
      {"no more byte", {0x10}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    hs.answer(0x10, r.response);
    hs.requests.clear();
    // Set to 1 so that the 0 expected below proves the refusal reset it.
    log_queue_status = 1;
    get_mobile_log();
    EXPECT_EQ(hs.count(0x10), 1);
    EXPECT_EQ(log_size(), 0u);
    EXPECT_EQ(log_queue_status, 0);
  }
}

TEST_F(LogCapture, AWriteErrorIsCountedAndTold) {
  set_logging(0);
  // Brings the count of errors already told, which is static and outlives a test, level with the
  // store's, so the later call reports this test's failure.
  update_log_used();
  mem->fail_writes = true;
  hs.answer(0x10, rsp(packet(1, 16, 1), 0));
  get_mobile_log();
  EXPECT_EQ(log_size(), 0u);
  update_log_used();
  EXPECT_NE(std::string(script_win_text[kWinLines - 1]).find("could not be written"),
            std::string::npos)
      << script_win_text[kWinLines - 1];
  mem->fail_writes = false;
  // The handset's answer still stands, so the same 16-byte packet is fetched again and now
  // recorded.
  get_mobile_log();  // the next one goes in
  EXPECT_EQ(log_size(), 16u);
}

TEST_F(LogCapture, FingerPacketWhileOffIsShownNotRecorded) {
  cur_scrn_g = kScrStatus;
  bytes fing = packet(11, 27, 0);
  fing[24] = 0;  // idle fingers
  hs.answer(0x10, rsp(fing, 0));
  get_mobile_log();
  EXPECT_EQ(log_size(), 0u);
  // Recorded only when its kind is in the operator's mask.
  set_logging(0);
  // Only the local mask changes and nothing is sent, so the handset still delivers the packet and
  // log_take_packet alone decides not to record it.
  log_mask_g &= ~(uint32_t{1} << 11);
  get_mobile_log();
  EXPECT_EQ(log_size(), 0u);
  log_mask_g |= uint32_t{1} << 11;
  get_mobile_log();
  EXPECT_EQ(log_size(), fing.size());
  cur_scrn_g = kScrMain;
}

}  // namespace
