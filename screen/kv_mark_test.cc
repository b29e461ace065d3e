// The Markov screen and the time field from given responses.
#include "screen/kv_mark.h"

#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "screen/kv_field.h"
#include "screen/kv_time.h"
#include "screen/poll_test_util.h"

namespace {

using poll_test::bytes;
using poll_test::put16;
using poll_test::put32;

TEST(MarkRate, Texts) {
  struct {
    uint32_t hundredths;
    const char* text;
  } cases[] = {{0, "  0.00"},     {5, "  0.05"},     {50, "  0.50"},    {1234, " 12.34"},
               {10000, "100.00"}, {99999, "999.99"}, {123456, "999.99"}};
  for (const auto& c : cases) {
    char t[7];
    mark_rate_text(c.hundredths, t);
    EXPECT_EQ(std::string(t), c.text) << c.hundredths;
  }
}

TEST(MarkRate, Rows) {
  // Full row: 90 full, 4 D1/2, 6 erasures, 2 bit errors: bad = 100 + 2 - 90 - 4.
  const uint16_t full[10] = {90, 4, 0, 0, 0, 0, 0, 0, 0, 6};
  EXPECT_EQ(mark_row_rate(full, 0, 2), 800u);
  // Half row: the expected cell is column 5.
  const uint16_t half[10] = {1, 0, 0, 0, 0, 99, 0, 0, 0, 0};
  EXPECT_EQ(mark_row_rate(half, 1, 0), 100u);
  const uint16_t none[10] = {};
  EXPECT_EQ(mark_row_rate(none, 2, 5), 0u);
}

// The screen's fields, found by their positions (the last one there, should
// a test have added fields of its own).
scr_field_type* field_at(int col, int row) {
  scr_field_type* found = nullptr;
  for (scr_field_type* const* v = field_tables().varys; *v; ++v) {
    if ((*v)->scrn == kScrMarkov && (*v)->vcol == col && (*v)->vrow == row) found = *v;
  }
  return found;
}
std::string text_at(int col, int row) {
  scr_field_type* f = field_at(col, row);
  if (f == nullptr) return "<none>";
  if (f->type == kFtStr) return reinterpret_cast<const char*>(f->data);
  char t[24];
  scr_format(f->type, f->data, t);
  if (scr_is_flag(f, kFlUnknown))
    for (char* p = t; *p; ++p) *p = '?';
  return t;
}

class MarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_kv_model(0);
    sleep_status = 0;
  }
  poll_test::handset hs;
};

TEST_F(MarkTest, Response) {
  bytes b(106, 0);
  b[0] = 0x1A;
  b[1] = 7;        // 13K New Markov
  put16(b, 2, 4);  // Full
  put16(b, 4, 4);  // Traffic
  put32(b, 6, 2000);
  put32(b, 10, 1);
  put16(b, 14 + 2 * 0, 90);  // Full row
  put16(b, 14 + 2 * 9, 10);
  put16(b, 14 + 2 * 15, 3);  // Half row, the expected cell
  put32(b, 94, 0xABCD);
  put16(b, 98 + 2 * 3, 5);  // the Full row's counter (index 3 - 0)
  hs.answer(0x1A, b);
  mark_get();
  EXPECT_EQ(text_at(19, 3), "13K New Markov");
  EXPECT_EQ(text_at(19, 4), "Traffic     ");
  EXPECT_EQ(text_at(19, 5), "Full    ");
  EXPECT_EQ(text_at(19, 7), "0000ABCD");
  EXPECT_EQ(text_at(62, 3), "000007D0");
  EXPECT_EQ(text_at(62, 4), "00000001");
  EXPECT_EQ(text_at(64, 5), "  0.05");
  EXPECT_EQ(text_at(15, 14), "005A");
  EXPECT_EQ(field_at(15, 14)->vattr, 0x06 | 0x08);  // expected cell, nonzero: bright
  EXPECT_EQ(field_at(20, 14)->vattr, 0x07);
  EXPECT_EQ(text_at(40, 16), "0003");
  EXPECT_EQ(text_at(66, 14), "0005");
  EXPECT_EQ(text_at(71, 14), " 15.00");  // (100 + 5 - 90) / 100
  EXPECT_EQ(text_at(71, 16), "  0.00");
  EXPECT_EQ(text_at(71, 18), "  0.00");  // all counters 0

  b[1] = 11;
  put16(b, 4, 0x8000);
  hs.answer(0x1A, b);
  mark_get();
  EXPECT_EQ(text_at(19, 3), "Huh??       ");
  EXPECT_EQ(text_at(19, 4), "");

  hs.silence(0x1A);
  mark_get();
  EXPECT_EQ(text_at(19, 3), "\xA8Que?         ");
  EXPECT_EQ(text_at(19, 4), "Dead        ");
  EXPECT_EQ(field_at(19, 4)->vattr, 0x8C);
  EXPECT_EQ(text_at(19, 5), "0 MPH   ");
  EXPECT_EQ(text_at(19, 7), "????????");
}

TEST_F(MarkTest, ResetRequest) {
  hs.answer(0x1B, {0x1B});
  mark_reset('C');
  EXPECT_EQ(hs.packets(), (std::vector<bytes>{{0x1B}}));
}

TEST_F(MarkTest, TimeField) {
  // 2 Jan 2000 03:04:05: 7305 days after 1 Jan 1980 plus one, less the five
  // days before the epoch.
  const uint64_t secs = 631152000ull + 86400 - 432000 + 3 * 3600 + 4 * 60 + 5;
  bytes b(9, 0);
  b[0] = 0x1D;
  qw_to_bytes(qw_make(secs * 1600 * 32768 + 12345), b.data() + 1);
  hs.answer(0x1D, b);
  time_func(0, &fld_time);
  EXPECT_EQ(std::string(time_txt), " 1/02/00 03:04:05");
  EXPECT_EQ(fld_time.vattr, 0x70);

  hs.silence(0x1D);
  set_kv_model(1);
  sleep_status = 1;
  time_func(0, &fld_time);
  EXPECT_EQ(std::string(time_txt), " 1/02/00 03:04:05");  // kept, dimmed
  EXPECT_EQ(fld_time.vattr, 0x78);
  sleep_status = 0;
  time_func(0, &fld_time);
  EXPECT_EQ(std::string(time_txt), "?\?/?\?/?? ?\?:?\?:??");

  hs.answer(0x1D, {0x1D, 1, 2, 3});  // too short to hold a time
  time_func(0, &fld_time);
  EXPECT_EQ(std::string(time_txt), "?\?/?\?/?? ?\?:?\?:??");
}

}  // namespace
