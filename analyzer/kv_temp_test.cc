// The analyzer's model and drawing, driven directly: records in, pixels of
// the frame buffer and the model's state out.
#include "analyzer/kv_temp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/kv_cell.h"
#include "analyzer/kv_log2.h"
#include "core/kv.h"
#include "core/settings.h"
#include "platform/gfx_font.h"
#include "screen/kv_field.h"
#include "screen/kv_stat.h"

namespace {

using bytes = std::vector<uint8_t>;

void put16(bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// A searcher record: integration length 64 and gain 2 give a correction of
// 432, so an energy e is drawn at row 359 - fast_log(e).
bytes srch(uint16_t pilot, uint16_t win_end, const std::vector<uint16_t>& e, uint64_t stamp = 0,
           uint8_t gain = 0, uint8_t integ = 64, uint8_t nc = 0) {
  bytes b;
  put16(b, static_cast<uint16_t>(25 + 2 * e.size()));
  put16(b, kSrchRecCode);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(stamp >> (8 * i)));
  b.push_back(gain);
  b.push_back(integ);
  b.push_back(nc);
  put16(b, pilot);
  put16(b, win_end);
  for (int i = 0; i < 4; ++i) b.push_back(0);
  put16(b, static_cast<uint16_t>(e.size()));
  for (uint16_t v : e) put16(b, v);
  return b;
}

bytes fing(const uint16_t pn[3], const uint16_t pos[3], const uint8_t en[3]) {
  bytes b;
  put16(b, 27);
  put16(b, kFingRecCode);
  for (int i = 0; i < 8; ++i) b.push_back(0);
  for (int i = 0; i < 3; ++i) put16(b, pn[i]);
  for (int i = 0; i < 3; ++i) put16(b, pos[i]);
  for (int i = 0; i < 3; ++i) b.push_back(en[i]);
  return b;
}

int count_in(int x0, int y0, int x1, int y1, int colour) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) n += ta_fb.at(x, y) == colour;
  }
  return n;
}

struct analyzer : ::testing::Test {
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/kv_ta_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::ofstream(dir + "/kv_cell.nam") << "Alph 12 RED\nBrav 40 GRE\nChar 100 CYA\n";
    testing::internal::CaptureStdout();
    kv_cell_load((dir + "/kv_cell.nam").c_str());
    testing::internal::GetCapturedStdout();
    gfx_font_reset(true);  // the built-in face: the same glyphs everywhere
    ta_opt = ta_opts_type{};
    ta_check_options();
    ta_fb.reset();
    ta_reset_model();
    scr_pos = 0;
    eighth = 0;
    ta_top_row = 68;
    ta_reset_fingers();
    rf_mode = 1;
    set_kv_model(0);
    twohund_mw = 0;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    gfx_font_reset();
  }
  // Feeds one record through a free buffer, as the loop does.
  void feed(const bytes& rec) {
    auto* buf = static_cast<ta_buf_type*>(q_get(&tempo_q));
    ASSERT_NE(buf, nullptr);
    std::memcpy(buf->data + kTaRecOffset, rec.data(), rec.size());
    ta_record(buf, rec.size());
  }
  int slot_of(uint16_t pn_off) {
    for (int i = 0; i < kTaCells; ++i) {
      if (cells[i].in_use && cells[i].pn == pn_off) return i;
    }
    return -1;
  }
};

TEST_F(analyzer, OptionsPackIntoTheFieldAndKeepTheirLimits) {
  struct opt_case {
    uint16_t botm, scale;
    uint8_t camera, vcr, do_se, do_graph, stat_cam;
    uint32_t value;
  };
  const opt_case cases[] = {
      {387, 1, 0, 0, 0, 1, 0, 0x01830000},
      {200, 8, 1, 1, 1, 3, 1, 0x00C8007E},
      {108, 2, 0, 1, 0, 2, 0, 0x006C0024},
  };
  for (const opt_case& c : cases) {
    ta_opt.botm = c.botm;
    ta_opt.scale = c.scale;
    ta_opt.camera = c.camera;
    ta_opt.vcr = c.vcr;
    ta_opt.do_se = c.do_se;
    ta_opt.do_graph = c.do_graph;
    stat_camera = c.stat_cam;
    save_ta_options();
    EXPECT_EQ(fld_ta_options.data, c.value);
    ta_opt = ta_opts_type{};
    stat_camera = 0;
    get_ta_options();
    EXPECT_EQ(ta_opt.botm, c.botm);
    EXPECT_EQ(ta_opt.scale, c.scale);
    EXPECT_EQ(ta_opt.camera, c.camera);
    EXPECT_EQ(ta_opt.vcr, c.vcr);
    EXPECT_EQ(ta_opt.do_se, c.do_se);
    EXPECT_EQ(ta_opt.do_graph, c.do_graph);
    EXPECT_EQ(stat_camera, c.stat_cam);
  }
  stat_camera = 0;
  ta_opt.botm = 40;
  ta_opt.scale = 3;
  ta_check_options();
  EXPECT_EQ(ta_opt.botm, 387);
  EXPECT_EQ(ta_opt.scale, 1);
  EXPECT_EQ(ta_opt.scr_wide, 24);
}

TEST_F(analyzer, CellsAreNamedCreatedAgedAndDeleted) {
  feed(srch(0x8000 | 12, 200, {5, 6, 7}));
  feed(srch(0x0800 | 77, 200, {5, 6, 7}));  // not in the table
  const int a = slot_of(12), o = slot_of(77);
  ASSERT_EQ(a, 0);
  ASSERT_EQ(o, 1);
  EXPECT_STREQ(cells[a].name, "Alph");
  EXPECT_EQ(cells[a].colour, 12);
  EXPECT_STREQ(cells[o].name, "Othr");
  EXPECT_EQ(cells[o].colour, 15);
  EXPECT_EQ(cells[a].set, 0x8000);
  // The list row of slot 1 shows the PN and name in colour 15.
  EXPECT_GT(count_in(498, 92, 600, 106, 15), 0);
  // Pilot 12 hears nothing during 79 records of other pilots: it is gone.
  for (int i = 0; i < 77; ++i) feed(srch(0x8000 | 40, 200, {5}));
  EXPECT_EQ(slot_of(12), 0);
  feed(srch(0x8000 | 40, 200, {5}));
  EXPECT_EQ(slot_of(12), -1);
  EXPECT_EQ(slot_of(77), 1);
  feed(srch(0x8000 | 40, 200, {5}));
  EXPECT_EQ(slot_of(77), -1);
  EXPECT_EQ(count_in(487, 70, 600, 106, 12) + count_in(487, 70, 600, 106, 15), 0);  // names erased
  EXPECT_EQ(q_cnt(&tempo_q), kTaBuffers - 1);  // only the live cell holds a buffer
}

TEST_F(analyzer, NeighboursOffAndFullSlots) {
  ta_opt.draw_neighs = 0;
  EXPECT_EQ(update_create_cell(33), -1);  // no membership: no cell
  ta_opt.draw_neighs = 1;
  ASSERT_EQ(update_create_cell(33), 0);
  ta_opt.draw_neighs = 0;
  EXPECT_EQ(update_create_cell(33), -1);  // an existing one is deleted
  EXPECT_EQ(slot_of(33), -1);
  for (uint16_t p = 0; p < 14; ++p)
    ASSERT_EQ(update_create_cell(static_cast<uint16_t>(0x8000 | p)), p);
  EXPECT_EQ(update_create_cell(0x8000 | 20), -1);  // the 15th ordinary pilot
  // A remaining-set pilot takes slot 14 with the catch-all name, and the
  // next one takes the same slot over.
  EXPECT_EQ(update_create_cell(0x1000 | 0x0800 | 12), kTaRemSlot);
  EXPECT_STREQ(cells[kTaRemSlot].name, "Othr");
  EXPECT_EQ(update_create_cell(0x1000 | 0x0800 | 300), kTaRemSlot);
  EXPECT_EQ(cells[kTaRemSlot].pn, 300);
}

TEST_F(analyzer, AveragingFollowsItsWeight) {
  struct ave_case {
    uint8_t shift;
    uint16_t e1, e2;
    uint32_t want;
  };
  const ave_case cases[] = {
      {0, 100, 7, 256 * 7},  // always the latest
      {3, 100, 20, (7 * 25600 + 256 * 20) / 8},
      {7, 1000, 0, (127 * 256000u) / 128},
  };
  for (const ave_case& c : cases) {
    SetUp();
    ta_opt.ave_shift = c.shift;
    const uint16_t end = 4 * 24 * 4;  // 96 values' end at the window's right
    feed(srch(0x8000 | 12, end, std::vector<uint16_t>(96, c.e1)));
    feed(srch(0x8000 | 12, end, std::vector<uint16_t>(96, c.e2)));
    const ta_cell_type& cl = cells[slot_of(12)];
    ASSERT_GT(cl.count, 0);
    EXPECT_EQ(cl.ave[0], c.want) << int{c.shift};
    EXPECT_EQ(cl.ave[cl.count - 1], c.want);
  }
}

TEST_F(analyzer, TheWindowJumpsThenFollowsAndTheTraceKeepsToItsPlace) {
  // 48 values ending at 1000: the window centres them (start 1000 - 96 - 96).
  const std::vector<uint16_t> e(48, 100);
  feed(srch(0x8000 | 12, 1000, e, uint64_t{43} << 16));
  EXPECT_EQ(scr_pos, 1000 - 96 - 96);
  EXPECT_EQ(eighth, 0);
  const ta_cell_type& c = cells[slot_of(12)];
  EXPECT_EQ(c.count, 48);
  EXPECT_EQ(c.start, 1000 - 192);
  // Drawn from x 80, 8 pixels a value, at row 359 - fast_log(100) = 199.
  EXPECT_EQ(ta_fb.at(80, 199), 12);
  EXPECT_EQ(ta_fb.at(80 + 8 * 47, 199), 12);
  EXPECT_EQ(ta_fb.at(80 + 8 * 47 + 1, 199), 0);
  // The record moves right by 3: one step (one time unit later) moves the
  // window by one eighth chip and the phase back by 2.
  feed(srch(0x8000 | 12, 1003, e, uint64_t{86} << 16));
  EXPECT_EQ(scr_pos, 1000 - 192 + 1);
  EXPECT_EQ(eighth, 6);
  EXPECT_EQ(win_pos, 1003 - 192);
  // Keep-window pilots leave it alone.
  feed(srch(0x8000 | 0x0400 | 12, 5000, e, uint64_t{129} << 16));
  EXPECT_EQ(scr_pos, 1000 - 192 + 1);
  // Far away: a jump, traces erased and values dropped.
  feed(srch(0x8000 | 12, 30000, e, uint64_t{172} << 16));
  EXPECT_EQ(scr_pos, 30000 - 192);
  EXPECT_EQ(eighth, 0);
}

TEST_F(analyzer, TracesStayWithinBotmAndTheBuffer) {
  ta_opt.botm = 300;
  // Energy 1 would be row 359: it is drawn at botm.
  feed(srch(0x8000 | 40, 384, std::vector<uint16_t>(96, 1)));
  EXPECT_EQ(count_in(80, 301, 470, 399, 10), 0);
  EXPECT_GT(count_in(80, 300, 470, 300, 10), 300);
  // Huge energies with a small correction would go far above the top.
  feed(srch(0x8000 | 12, 384, std::vector<uint16_t>(96, 65535), 0, 0, 1, 0));
  EXPECT_GT(count_in(80, 0, 470, 0, 12), 0);
  // Refused records: n beyond the bytes, a gain index past the table.
  bytes short_rec = srch(0x8000 | 100, 384, std::vector<uint16_t>(10, 50));
  short_rec[23] = 200;  // n = 200 with 10 values
  feed(short_rec);
  EXPECT_EQ(slot_of(100), -1);
  bytes bad_gain = srch(0x8000 | 100, 384, std::vector<uint16_t>(10, 50), 0, 4);
  feed(bad_gain);
  EXPECT_EQ(slot_of(100), -1);
  EXPECT_EQ(q_cnt(&tempo_q), kTaBuffers - 2);
  // A record wholly off the window draws nothing and keeps nothing.
  feed(srch(0x8000 | 0x0400 | 100, 60000, std::vector<uint16_t>(400, 50)));
  EXPECT_EQ(cells[slot_of(100)].count, 0);
}

TEST_F(analyzer, MembershipMarks) {
  struct mark_case {
    uint16_t set;
    int colour, x, y;  // a pixel that must be set (slot 2: rows from 44)
    int count;         // pixels of that colour in the mark area
  };
  const mark_case cases[] = {
      {0x8000, 4, 487, 44 + 75, 9 * 6},
      {0x4000, 3, 491, 44 + 75, 6 + 9 - 1},
      {0x0800, 14, 492, 44 + 82, 2 * (6 + 3)},
  };
  for (const mark_case& c : cases) {
    ta_fb.reset();
    cells[2].set = c.set;
    draw_active(2);
    EXPECT_EQ(ta_fb.at(c.x, c.y), c.colour);
    EXPECT_EQ(count_in(487, 44 + 73, 495, 44 + 83, c.colour), c.count);
    cells[2].set = 0;
    draw_active(2);
    EXPECT_EQ(count_in(487, 44 + 73, 495, 44 + 83, 0), 9 * 11);
  }
}

TEST_F(analyzer, FingersSticksLegendsAndTheStrengthBar) {
  scr_pos = 0;
  update_create_cell(0x8000 | 12);  // slot 0, list row 70
  update_create_cell(0x8000 | 40);  // slot 1, list row 92
  const uint16_t pn[3] = {40, 40, 12};
  const uint16_t pos[3] = {16, 64, 400};  // x 96, 144; the third is off the window (192 units)
  const uint8_t en[3] = {100, 100, 100};
  ta_fb.reset();
  feed(fing(pn, pos, en));
  const int row = 313 - fast_log(100);  // 153
  for (int i = 0; i < 2; ++i) {
    const int x = 80 + 2 * pos[i];
    EXPECT_EQ(ta_fb.at(x, row), 7);
    EXPECT_EQ(ta_fb.at(x, row - 32), 7);
    EXPECT_EQ(ta_fb.at(x - 8, row - 32 + 6 * i), 7) << i;  // the crossbar's height tells them apart
    EXPECT_EQ(ta_fb.at(x - 8, row - 32 + 6 * (1 - i)), 0) << i;
    // Both legend marks on pilot 40's row, 15 pixels apart.
    EXPECT_EQ(ta_fb.at(592 + 15 * i, 92), 15);
    EXPECT_EQ(ta_fb.at(592 + 15 * i, 102), 15);
    EXPECT_EQ(ta_fb.at(588 + 15 * i, 92 + 5 * i), 15);
  }
  EXPECT_EQ(count_in(580, 60, 640, 91, 15), 0);  // nothing on pilot 12's row
  // The bar: tick at 313 - fast_log(300) and the bar below it down to 388.
  const int bar = 313 - fast_log(300);
  EXPECT_EQ(ta_fb.at(468, bar), 7);
  EXPECT_EQ(ta_fb.at(470, bar + 20), 7);
  // The first finger leaves the window: stick and legend erased.
  const uint16_t pos2[3] = {1000, 64, 400};
  const uint8_t en2[3] = {100, 100, 0};
  feed(fing(pn, pos2, en2));
  EXPECT_EQ(count_in(88, row - 32, 104, row, 7), 0);
  EXPECT_EQ(count_in(588, 92, 596, 102, 15), 0);
  EXPECT_EQ(ta_fb.at(607, 92), 15);
  EXPECT_EQ(ta_fb.at(468, bar), 0);  // the tick moved down (less energy)
  // A PN past 511 is no pilot: its finger is not drawn.
  const uint16_t bad_pn[3] = {600, 40, 12};
  feed(fing(bad_pn, pos, en2));
  EXPECT_EQ(count_in(88, 0, 104, 479, 7), 0);
  const int bar2 = 313 - fast_log(200);
  EXPECT_EQ(ta_fb.at(468, bar2), 7);
  EXPECT_EQ(ta_fb.at(470, bar2 - 1), 0);
}

TEST_F(analyzer, GridAndScaleTextsAtScaleOneAndEight) {
  for (uint16_t sc : {uint16_t{1}, uint16_t{8}}) {
    ta_fb.reset();
    ta_top_row = 68;
    new_grid_scale(sc);
    EXPECT_EQ(ta_opt.scr_wide, 24 * sc);
    for (int x = 80; x <= 464; x += 16) {
      EXPECT_EQ(ta_fb.at(x, 68), 8);
      EXPECT_EQ(ta_fb.at(x, 388), 8);
    }
    EXPECT_EQ(ta_fb.at(88, 388 - 16), 8);
    EXPECT_EQ(ta_fb.at(88, 388 - 8), 0);
    // The axis texts, as the font draws them.
    auto want = std::make_unique<gfx_fb>();
    want->set_colour(11);
    gfx_font_select("t'Helv'h16w16b");
    gfx_text(*want, 68, 402, sc == 1 ? "-12" : "-96");
    gfx_text(*want, 455, 402, sc == 1 ? "12" : "96");
    for (int y = 402; y < 420; ++y) {
      for (int x = 68; x < 480; ++x) {
        if (want->px[y][x] == 11) {
          EXPECT_EQ(ta_fb.at(x, y), 11) << x << "," << y;
        }
      }
    }
    EXPECT_EQ(ta_top_row, 387);  // the mark starts again
  }
}

TEST_F(analyzer, StaticLayoutAndCameraMode) {
  ta_draw_static();
  ta_draw_centre_line();
  ta_draw_emblem(483, 5);
  EXPECT_EQ(ta_fb.at(1, 1), 11);
  EXPECT_EQ(ta_fb.at(638, 450), 11);
  EXPECT_EQ(ta_fb.at(320, 1), 11);
  EXPECT_EQ(ta_fb.at(2, 2), 0);
  for (int y = 58; y <= 397; ++y) EXPECT_EQ(ta_fb.at(272, y), 8) << y;
  EXPECT_EQ(ta_fb.at(15, 227), 12);
  EXPECT_EQ(ta_fb.at(45, 227), 12);
  EXPECT_EQ(ta_fb.at(483, 5), 11);  // the emblem's frame corner
  EXPECT_EQ(ta_fb.at(634, 44), 11);
  EXPECT_EQ(ta_fb.at(635, 45), 0);
  struct cam_case {
    uint8_t vcr;
    int pixels;  // of a horizontal line of 31 graph pixels (16 screen)
  };
  for (const cam_case c : {cam_case{0, 16}, cam_case{1, 17 + 16}}) {
    ta_fb.reset();
    ta_opt.camera = 1;
    ta_opt.vcr = c.vcr;
    ta_line(15, 227, 45, 227, 12);
    EXPECT_EQ(count_in(0, 0, 639, 479, 12), c.pixels);
    EXPECT_EQ(ta_fb.at(7, 353), 12);
    EXPECT_EQ(ta_fb.at(22, 353), 12);
    EXPECT_EQ(ta_fb.at(23, 353), c.vcr ? 12 : 0);
    EXPECT_EQ(ta_fb.at(7, 354), c.vcr ? 12 : 0);
    // Traces: twice with vcr (one pixel right), else once.
    ta_fb.reset();
    cells[0] = ta_cell_type{};
    cells[0].in_use = 1;
    cells[0].colour = 10;
    cells[0].count = 2;
    cells[0].correction = 432;
    cells[0].ave[0] = cells[0].ave[1] = 256 * 100;
    draw_signal(0);
    EXPECT_EQ(count_in(0, 0, 639, 479, 10), c.vcr ? 6 : 5);  // (40,339)-(44,339)
    EXPECT_EQ(ta_fb.at(40, 199 / 2 + 240), 10);
  }
  // Normal mode with vcr: lines twice, the second one pixel lower.
  ta_opt.camera = 0;
  ta_fb.reset();
  ta_line(100, 100, 110, 100, 5);
  EXPECT_EQ(count_in(0, 0, 639, 479, 5), 22);
  EXPECT_EQ(ta_fb.at(100, 101), 5);
}

TEST_F(analyzer, SignalInformationPerModel) {
  struct se_case {
    uint16_t model, rf;
    uint8_t twohund, g, b2;
    int rx, adj, tx, on;
  };
  const se_case cases[] = {
      {0, 1, 0, 100, 0xF0, -66, 8, 1, 1},     {0, 1, 0, 0, 0x81, -10, 63, 0, 1},
      {0, 1, 1, 100, 0, -66, 0, -10, 1},      {1, 1, 0, 132, 0, -55, 0, -18, 1},
      {1, 1, 0, 0, 127, -100, -63, -200, 0},  // lower limit; transmitter off
      {2, 1, 0, 100, 0, -73, 0, 0, 1},        {3, 1, 0, 0xF1, 0, -68, 0, -5, 1},
      {4, 2, 0, 0x80, 0, -108, 0, 32, 1},     {5, 2, 0, 0x80, 0, -108, 0, 28, 1},
      {3, 2, 0, 0x80, 0x80, -108, 64, 33, 1},  // upper limit of the estimate
      {3, 1, 0, 0x80, 0, -105, 0, 32, 1},
  };
  ta_opt.do_graph = 1;
  for (const se_case& c : cases) {
    set_kv_model(c.model);
    rf_mode = c.rf;
    twohund_mw = c.twohund;
    const uint8_t rsp[13] = {25, c.g, c.b2};
    ASSERT_TRUE(ta_se_convert(rsp, sizeof rsp));
    EXPECT_EQ(ta_stat.se_rx, c.rx) << c.model << " g " << int{c.g};
    EXPECT_EQ(ta_stat.se_adj, c.adj) << c.model;
    EXPECT_EQ(ta_stat.se_tx, c.tx) << c.model << " g " << int{c.g};
    EXPECT_EQ(ta_stat.tx_status, c.on);
  }
  const uint8_t short_rsp[5] = {25, 1, 2, 3, 4};
  EXPECT_FALSE(ta_se_convert(short_rsp, sizeof short_rsp));
  ta_opt.do_graph = 2;
  const uint8_t voc[13] = {25, 0, 0, 1, 7};
  ASSERT_TRUE(ta_se_convert(voc, sizeof voc));
  EXPECT_EQ(ta_stat.voc_tx, 4);
  EXPECT_EQ(ta_stat.voc_rx, 5);
}

TEST_F(analyzer, FrameErrorRateAndPowerBins) {
  ta_opt.do_graph = 3;
  ta_stat.fer_percent = 100;
  struct fer_case {
    int steps;
    uint32_t err, total;
    uint16_t want;
  };
  const fer_case cases[] = {
      {20, 0, 0, 100},       // no frames yet: unchanged
      {1, 10, 1000, 20},     // the first step after with frames: 10 of 1000, 1 %
      {19, 20, 1500, 20},    // not yet the 20th step
      {25, 10, 1000, 20},    // unchanged count: no new bin
      {1, 110, 2000, 110},   // 110 of 2000 over both bins: 5.5 %
      {20, 110, 2000, 110},  // no change: the rate stays
  };
  for (const fer_case& c : cases) {
    uint8_t rsp[13] = {25, 0, 0};
    for (int i = 0; i < 4; ++i) {
      rsp[5 + i] = static_cast<uint8_t>(c.err >> (8 * i));
      rsp[9 + i] = static_cast<uint8_t>(c.total >> (8 * i));
    }
    ta_se_convert(rsp, sizeof rsp);
    for (int s = 0; s < c.steps; ++s) ta_fer_step();
    EXPECT_EQ(ta_stat.fer_percent, c.want) << c.err << "/" << c.total;
  }
  // Power: bins of 100 steps; the average over 2^k bins.
  ta_opt.ave_pwr_shift = 1;
  ta_stat.se_tx = 10;
  ta_stat.se_rx = -80;
  ta_stat.se_adj = 4;
  int tx = 0, rx = 0, adj = 0;
  for (int s = 0; s < 100; ++s) ta_power_step();
  EXPECT_FALSE(ta_power_averages(&tx, &rx, &adj));  // one bin of two
  ta_stat.se_tx = 20;
  for (int s = 0; s < 100; ++s) ta_power_step();
  ASSERT_TRUE(ta_power_averages(&tx, &rx, &adj));
  EXPECT_EQ(tx, 15);
  EXPECT_EQ(rx, -80);
  EXPECT_EQ(adj, 4);
}

TEST_F(analyzer, ParametersPacket) {
  uint8_t p[5];
  ta_parms_packet(48, 1, p);
  EXPECT_EQ(bytes(p, p + 5), (bytes{30, 0x00, 0xF8, 48, 0}));
  ta_parms_packet(384, 0, p);
  EXPECT_EQ(bytes(p, p + 5), (bytes{30, 0x00, 0xC0, 0x80, 1}));
}

}  // namespace

namespace {

TEST_F(analyzer, StripChartsStepAcrossWithAMovingGap) {
  ta_opt.camera = 1;
  ta_opt.do_se = 1;
  ta_opt.do_graph = 1;
  draw_se();
  EXPECT_EQ(ta_fb.at(325, 240), 2);
  EXPECT_EQ(ta_fb.at(638, 478), 2);
  EXPECT_EQ(ta_fb.at(380, 300), 7);  // the axis, two pixels wide
  EXPECT_EQ(ta_fb.at(381, 300), 7);
  EXPECT_EQ(ta_fb.at(378, 284), 7);  // a tick
  EXPECT_EQ(ta_fb.at(382, 470), 7);  // the time span marker
  ta_chart_restart();
  ta_stat.se_rx = -75;  // rows 360 and 361
  ta_stat.se_adj = 0;   // rows 428 and 429
  ta_stat.se_tx = 0;
  ta_stat.tx_status = 0;
  auto column = [](int step) { return 2 * (step + 191); };
  ta_chart_advance(1000);  // the first count: step 1
  EXPECT_EQ(ta_fb.at(column(1), 360), 12);
  EXPECT_EQ(ta_fb.at(column(1) + 1, 361), 12);
  EXPECT_EQ(ta_fb.at(column(1), 428), 14);
  EXPECT_EQ(ta_fb.at(column(1), 2 * ((33 - 0) / 2 + 126)), 0);  // transmitter off: no TX
  ta_stat.tx_status = 1;
  ta_chart_advance(1005);  // 5 counts: steps 2 to 6
  for (int w = 2; w <= 6; ++w) EXPECT_EQ(ta_fb.at(column(w), 360), 12) << w;
  EXPECT_EQ(ta_fb.at(column(6), 2 * (33 / 2 + 126)), 11);
  EXPECT_EQ(ta_fb.at(column(7), 360), 0);
  // A jump of 100 to 818 counts starts again at step 1; the three steps
  // after the last drawn are blank.
  ta_stat.se_rx = -25;  // rows 310 and 311
  ta_chart_advance(1305);
  EXPECT_EQ(ta_fb.at(column(1), 310), 12);
  EXPECT_EQ(ta_fb.at(column(2), 360), 0);
  EXPECT_EQ(ta_fb.at(column(5), 360), 12);  // older steps stay until overdrawn
  // The count wraps at 1638: 1305 to 500 is 833 counts, more than 818:
  // one step; then 500 to 503 three steps.
  ta_chart_advance(500);
  EXPECT_EQ(ta_fb.at(column(2), 310), 12);
  EXPECT_EQ(ta_fb.at(column(3), 360), 0);
  ta_chart_advance(503);
  EXPECT_EQ(ta_fb.at(column(5), 310), 12);
  EXPECT_EQ(ta_fb.at(column(6), 360), 0);  // the gap
  // Frame error rate: 5 % or more at the top in colour 4.
  ta_fb.reset();
  ta_opt.do_graph = 3;
  ta_chart_restart();
  ta_stat.fer_percent = 150;
  ta_chart_advance(0);
  EXPECT_EQ(ta_fb.at(column(1), 260), 4);
  ta_stat.fer_percent = 20;
  ta_chart_advance(1);
  EXPECT_EQ(ta_fb.at(column(2), 420), 14);
}

}  // namespace
