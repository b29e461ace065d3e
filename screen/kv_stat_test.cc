// The status screens from given handset responses: field texts, unknown and
// blank rules, short responses, the gauge and the pilot list.
#include "screen/kv_stat.h"
#include "log/kvlogint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "analyzer/kv_cell.h"
#include "analyzer/kv_log2.h"
#include "core/kv.h"
#include "core/settings.h"
#include "nv/kv_misc.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/poll_test_util.h"

namespace {

using poll_test::bytes;
using poll_test::put16;
using poll_test::put32;
using poll_test::put_text;

// A complete 48-byte status response in digital mode. Most numbers differ from one another, so a
// value read from the wrong offset shows up in the checks.
bytes status_rsp() {
  bytes b(48, 0);
  b[0] = 0x0C;
  b[1] = 0x21;  // demod
  b[2] = 0xFF;  // decoder: none
  b[3] = 0x03;
  put32(b, 4, 0x9F3A1C42);
  put16(b, 8, 1);  // CDMA
  uint32_t min1 = 0;
  uint16_t min2 = 0;
  EXPECT_TRUE(str_to_min1("555-1234", &min1));
  EXPECT_TRUE(str_to_min2("(619)", &min2));
  put32(b, 10, min1);
  // With MIN1 refused, number 1 must show as Unused although its MIN2 is valid.
  put32(b, 14, 0xFFFFFFFF);  // not a MIN
  put16(b, 18, min2);
  put16(b, 20, min2);
  put16(b, 23, 4);  // Traffic
  b[25] = 1;        // good frames
  put16(b, 26, 0x11);
  put16(b, 28, 0x22);
  put16(b, 30, 0x33);
  put16(b, 32, 1);  // MCC_CONTINUE
  // Channel and SID are sent as 16-bit values but shown signed, hence the negative samples.
  put16(b, 34, static_cast<uint16_t>(-5));
  b[36] = 0x0A;
  put16(b, 37, 100);
  put16(b, 39, static_cast<uint16_t>(-2));
  put16(b, 41, 0xBEEF);
  put16(b, 43, 0x1234);
  put16(b, 45, 0x7F);
  b[47] = 0x05;
  return b;
}

// A complete 55-byte version response; the tests cut it short where they need less.
bytes version_rsp() {
  bytes b(55, 0);
  b[0] = 0x00;
  put_text(b, 1, "Dec 10 1996", 11);
  put_text(b, 12, "14:05:33", 8);
  put_text(b, 20, "Dec 12 1996", 11);
  put_text(b, 31, "09:30:00", 8);
  // Exactly eight bytes: K, V, ESC, [, 2, J, BEL and X. The two control bytes must come out as
  // blanks.
  put_text(b, 39, "KV\x1b[2J\x07X", 8);  // control bytes in the directory
  b[47] = 0xA5;
  b[48] = 2;
  b[49] = 3;
  put16(b, 50, 271);
  b[52] = 1;
  b[53] = 3;
  b[54] = 2;
  return b;
}

// Makes EXPECT_EQ compare the characters rather than the two pointers.
std::string str(const char* s) { return s; }
bool unknown(const scr_field_type& f) { return scr_is_flag(&f, kFlUnknown); }
std::string drawn(const scr_field_type& f) {
  char t[24];
  scr_format(f.type, f.data, t);
  if (unknown(f))
    for (char* p = t; *p; ++p) *p = '?';
  return t;
}

// The code under test keeps its state in globals that outlive a test, so each test starts by
// resetting those that steer it.
class StatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_kv_model(0);
    sleep_status = 0;
    // At 0, the first answered status poll also asks for the version.
    version_known = 0;
    digital_mode = 0;
    rf_mode = 0;
    // The gauge and the pilot list draw nothing unless a status screen is the current one.
    cur_scrn_g = kScrStatus;
    stat_camera = 0;
    stat_clear_neighs();
  }
  poll_test::handset hs;
};

// Takes one full response through update_status and checks the fields it fills, on both screens
// where they appear twice.
TEST_F(StatTest, StatusResponseFillsBothScreens) {
  hs.answer(0x0C, status_rsp());
  hs.answer(0x00, version_rsp());
  update_status();
  EXPECT_EQ(drawn(stat_f.demod), "21");
  EXPECT_EQ(drawn(stat_f.decod), "??");  // 0xFF: no decoder
  EXPECT_EQ(drawn(stat_f.inter), "03");
  EXPECT_EQ(drawn(stat_f.esn), "9F3A1C42");
  EXPECT_EQ(drawn(stat_cam_f.esn), "9F3A1C42");
  EXPECT_EQ(str(stat_analog_txt), "(619) 555-1234");
  EXPECT_EQ(str(stat_digital_txt), "Unused         ");
  EXPECT_EQ(str(stat_mode_txt), "CDMA   ");
  EXPECT_EQ(digital_mode, 1);
  EXPECT_EQ(rf_mode, 1);
  EXPECT_EQ(str(stat_state_txt), "Traffic     ");
  // The attribute set aside for state 4, Traffic.
  EXPECT_EQ(stat_f.state.vattr, 0x0C);
  EXPECT_EQ(str(stat_frames_txt), "Good");
  EXPECT_EQ(str(stat_entry_txt), "MCC_CONTINUE        ");
  // 0xFFFB read as a signed number, right-aligned in five columns.
  EXPECT_EQ(drawn(stat_f.chn), "   -5");
  EXPECT_EQ(drawn(stat_cam_f.chn), "   -5");
  EXPECT_EQ(drawn(stat_f.sid), "   -2");
  EXPECT_EQ(drawn(stat_f.code), "0A");
  EXPECT_EQ(drawn(stat_f.nid), "BEEF");
  EXPECT_EQ(drawn(stat_f.locaid), "1234");
  EXPECT_EQ(drawn(stat_f.rssi), "007F");
  EXPECT_EQ(drawn(stat_f.analog_power), "05");
  EXPECT_EQ(drawn(stat_f.word_syncs), "0033");
  EXPECT_EQ(drawn(stat_f.corrected), "0011");
  EXPECT_EQ(drawn(stat_f.bad_frames), "0022");
  // The version was not known: it is asked for at once.
  EXPECT_EQ(hs.count(0x00), 1);
  EXPECT_EQ(version_known, 1);
}

// Calls get_mobile_ver directly, first with an answer and then without, so that the blanks in the
// second half replace real texts.
TEST_F(StatTest, VersionTexts) {
  hs.answer(0x00, version_rsp());
  get_mobile_ver();
  // 271 is written as 00271; the first digit is dropped and a point put in the middle.
  EXPECT_EQ(str(stat_software_txt), "02.71");
  EXPECT_EQ(str(stat_scm_txt), "10100101");
  EXPECT_EQ(str(stat_compiled_txt), "Dec 10 1996 14:05");
  EXPECT_EQ(str(stat_released_txt), "Dec 12 1996 09:30");
  EXPECT_EQ(str(stat_voc_txt), "03.02");
  EXPECT_EQ(str(stat_version_dir_txt), "KV [2J X");  // no control byte reaches the screen
  EXPECT_EQ(drawn(stat_f.slot_cycle), "  1");
  EXPECT_EQ(drawn(stat_f.cai), "  2");
  EXPECT_EQ(drawn(stat_f.model), "  3");

  // The handset is not asleep here, so silence has to clear the version.
  hs.silence(0x00);
  get_mobile_ver();
  EXPECT_EQ(str(stat_software_txt), "     ");
  EXPECT_EQ(str(stat_compiled_txt), std::string(17, ' '));
  EXPECT_TRUE(unknown(stat_f.model));
}

TEST_F(StatTest, NoAnswerMarksUnknownUnlessThePortableSleeps) {
  hs.answer(0x0C, status_rsp());
  hs.answer(0x00, version_rsp());
  // Fills the fields first; without real values there, leaving them untouched could not be told
  // from clearing them.
  update_status();
  hs.silence(0x0C);
  set_kv_model(1);
  // Together with model 1 this makes the handset count as asleep, so the silent poll must change
  // nothing.
  sleep_status = 1;
  update_status();
  EXPECT_EQ(drawn(stat_f.esn), "9F3A1C42");  // a sleeping portable: untouched
  // The same silence from a handset that is awake must clear both screens.
  sleep_status = 0;
  update_status();
  for (const scr_field_type* f : {&stat_f.esn, &stat_cam_f.esn, &stat_f.sid, &stat_f.chn,
                                  &stat_f.code, &stat_f.nid, &stat_f.rssi, &stat_f.model}) {
    EXPECT_TRUE(unknown(*f)) << f->label;
  }
  EXPECT_EQ(str(stat_mode_txt), "       ");
  EXPECT_EQ(str(stat_analog_txt), std::string(15, ' '));
  EXPECT_EQ(str(stat_state_txt), std::string(14, ' '));
  EXPECT_EQ(str(stat_cell_txt), std::string(8, ' '));
  EXPECT_EQ(str(stat_frames_txt), std::string(5, ' '));
  // Cleared so that the version is fetched again when the handset comes back.
  EXPECT_EQ(version_known, 0);
}

// A response that stops early: the fields past its end are unknown or
// blank, never the values of the response before it.
TEST_F(StatTest, ShortResponseLeavesTheRestUnknown) {
  hs.answer(0x0C, status_rsp());
  hs.answer(0x00, version_rsp());
  // The full response goes first so that old values are present and could wrongly survive the
  // short one.
  update_status();
  bytes shortr = status_rsp();
  // Thirty bytes end just after the bad frame count at 28 and 29; the word sync count at 30 is the
  // first field missing.
  shortr.resize(30);
  hs.answer(0x0C, shortr);
  update_status();
  EXPECT_EQ(drawn(stat_f.esn), "9F3A1C42");
  EXPECT_EQ(drawn(stat_f.corrected), "0011");
  for (const scr_field_type* f :
       {&stat_f.word_syncs, &stat_f.chn, &stat_f.code, &stat_f.sid, &stat_f.nid, &stat_f.locaid,
        &stat_f.rssi, &stat_f.analog_power}) {
    EXPECT_TRUE(unknown(*f)) << f->label;
  }
  EXPECT_EQ(str(stat_entry_txt), std::string(20, ' '));

  bytes shortv = version_rsp();
  // The SCM at byte 47 is the last one left. The firmware number at 50 and the vocoder version at
  // 53 are cut off.
  shortv.resize(48);
  hs.answer(0x00, shortv);
  get_mobile_ver();
  EXPECT_EQ(str(stat_scm_txt), "10100101");
  EXPECT_EQ(str(stat_software_txt), "     ");
  EXPECT_EQ(str(stat_voc_txt), "     ");
  EXPECT_TRUE(unknown(stat_f.model));
}

// The cases run in order and depend on each other: a state outside its table must leave the text
// of the case before it.
TEST_F(StatTest, PhoneStates) {
  struct {
    int state;  // -1: no answer
    const char* text;
  } cases[] = {
      {0x86, "CDMA Conversation        "}, {0x06, "Analog Conversation      "},
      {0x8E, "Analog Conversation      "},  // state 14 in CDMA: nothing changes
      {0x09, "Analog Conversation      "}, {0x8D, "CDMA Message Transmission"},
      {-1, "Unknown                  "},
  };
  for (const auto& c : cases) {
    if (c.state < 0)
      hs.silence(0x3F);
    else
      hs.answer(0x3F, {0x3F, static_cast<uint8_t>(c.state), 0, 0});
    update_phone_state();
    EXPECT_EQ(str(stat_phone_state_txt), c.text) << c.state;
    // An answer with a state outside the tables does not mark the field unknown; silence does.
    EXPECT_EQ(unknown(stat_f.phone_state), c.state < 0);
  }
}

// 47 and 48 lie on either side of a rounding step, (47 + 16) / 32 = 1 and (48 + 16) / 32 = 2, so
// the marker moves from row 21 to 19. 0, 300 and 0xFFFF reach the limits of the gauge.
TEST_F(StatTest, AnalogRssiMarkerRows) {
  struct {
    uint16_t rssi;
    int row;
  } cases[] = {{0, 21}, {255, 7}, {47, 21}, {48, 19}, {80, 17}, {300, 5}, {0xFFFF, 5}};
  for (const auto& c : cases) {
    disp_fm_rssi_graph(c.rssi);
    int found = -1;
    for (int r = 0; r < kScrRows; ++r) {
      // Both character and attribute are compared, because the finger gauge uses the same
      // character in this column.
      if (scr_at(75, r).ch == 0xDC && scr_at(75, r).attr == 0x0E) {
        // A second match would mean that the marker of the case before was not erased.
        EXPECT_EQ(found, -1) << "one marker only";
        found = r;
      }
    }
    EXPECT_EQ(found, c.row) << c.rssi;
  }
  EXPECT_EQ(str(gauge_txt[0]), "FM RSSI");
  EXPECT_EQ(fld_gauge[4].vcol, 78);
  // In analog mode the finger labels get attribute 0, black on black, and so disappear.
  EXPECT_EQ(fld_gauge[1].vattr, 0);
}

// The record only points at its energy bytes, so they live in two static buffers used in turn. The
// two latest records stay valid; a third call overwrites the bytes of the first.
srch_rec_type searcher(uint16_t pilot, uint16_t energy) {
  static uint8_t energies[2][2];
  static int k = 0;
  k ^= 1;
  // The energy is stored low byte first.
  energies[k][0] = static_cast<uint8_t>(energy);
  energies[k][1] = static_cast<uint8_t>(energy >> 8);
  srch_rec_type s{};
  s.gain_index = 1;  // gain 4
  // Gain 4 times length 8 times the 4 in srch_pwr makes the 128 of the expected sums.
  s.integ_len = 8;
  s.noncoh_count = 3;
  s.pilot = pilot;
  s.count = 1;
  s.energies = energies[k];
  return s;
}

TEST(StatSearcher, Power) {
  // L(4) + 2 L(128) - L(1000) - 141, over 8: (48 + 2 * 168 - 240 - 141) / 8.
  const srch_rec_type s = searcher(0, 1000);
  const int expect = (fast_log(4) + 2 * fast_log(128) - fast_log(1000) - 141) / 8;
  EXPECT_EQ(srch_pwr(s), expect);
  // Truncation toward zero for a negative sum.
  const srch_rec_type loud = searcher(0, 60000);
  // The sum must be negative for this to test the rounding: division goes toward zero, where a
  // right shift would round down.
  const int sum = fast_log(4) + 2 * fast_log(128) - fast_log(60000) - 141;
  ASSERT_LT(sum, 0);
  EXPECT_EQ(srch_pwr(loud), sum / 8);
}

// Adds a cell table with two known pilots, ALFA at PN 10 and BRAV at PN 20; any other PN falls to
// the catch-all entry.
class PilotList : public StatTest {
 protected:
  void SetUp() override {
    StatTest::SetUp();
    // The process id keeps test programs running at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("kv_pilot_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(dir_ / "kv_cell.nam") << "ALFA 10 RED\nBRAV 20 GRE\n";
    kv_cell_load((dir_ / "kv_cell.nam").c_str());
    // Cells drawn by earlier tests would otherwise be read back as part of the list.
    scr_clear();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Reads back n characters from the cell array, starting at the given column.
  std::string row_text(int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(scr_at(col + i, row).ch));
    return s;
  }
  std::filesystem::path dir_;
};

TEST_F(PilotList, EntriesMarksAndAgeing) {
  srch_rec_type a = searcher(10 | kSrchPilotActive, 100);
  do_stat_fing(nullptr, &a);
  ASSERT_EQ(neighs, 1);
  EXPECT_EQ(scr_at(38, 11).ch, 0xFE);
  EXPECT_EQ(row_text(39, 11, 4), "ALFA");
  EXPECT_EQ(scr_at(39, 11).attr, 12);
  // Ten here appears as -10 on the screen, since draw_energy negates it.
  ASSERT_EQ(srch_pwr(a), 10);  // (48 + 2 * 168 - 160 - 141) / 8
  EXPECT_EQ(row_text(44, 11, 4), "-10 ");

  // An unknown PN and a remaining-set pilot both go to the catch-all entry.
  srch_rec_type other = searcher(77 | kSrchPilotNeighbour, 1000);
  do_stat_fing(nullptr, &other);
  srch_rec_type rem = searcher(20 | kSrchPilotRemaining, 1000);
  do_stat_fing(nullptr, &rem);
  // ALFA and one shared entry: PN 20 is in the table, but its remaining-set bit sends it to the
  // catch-all all the same.
  ASSERT_EQ(neighs, 2);
  EXPECT_EQ(row_text(39, 12, 4), "Othr");

  // A finger on ALFA shows its number in ALFA's row.
  fing_rec_type f{};
  // Index 1 is the second finger: digit 2, in column 38 + 11 + 1.
  f.pn[1] = 10;
  f.energy[1] = 100;
  do_stat_fing(&f, nullptr);
  EXPECT_EQ(scr_at(38 + 12, 11).ch, '2');
  EXPECT_EQ(scr_at(38 + 12, 11).attr, 3 | 0x08);

  // Ageing: ALFA, refreshed no more, leaves after 80 records in all; Othr
  // moves up into its row and the last row is blanked.
  for (int i = 0; i < 76; ++i) do_stat_fing(nullptr, &other);
  ASSERT_EQ(neighs, 1);
  EXPECT_EQ(row_text(39, 11, 4), "Othr");
  EXPECT_EQ(row_text(38, 12, 14), std::string(14, ' '));
  // The finger mark goes as well, because drawing Othr in this row writes blanks over the mark
  // columns.
  EXPECT_EQ(scr_at(38 + 12, 11).ch, ' ');
}

int cell_changes = 0;
void count_cell_change() { ++cell_changes; }

// Finger records come many times a second: one that shows what is shown
// already changes no cell (each change has the screen repainted), and a mark
// that moves is blanked where it was.
TEST_F(PilotList, FingerMarksChangeCellsOnlyWhenTheyMove) {
  srch_rec_type a = searcher(10 | kSrchPilotActive, 100);
  srch_rec_type b = searcher(20 | kSrchPilotActive, 100);
  do_stat_fing(nullptr, &a);
  do_stat_fing(nullptr, &b);
  fing_rec_type f{};
  f.pn[0] = 10;
  f.energy[0] = 100;
  do_stat_fing(&f, nullptr);
  ASSERT_EQ(scr_at(38 + 11, 11).ch, '1');
  // Set after the first drawing, so the count covers only what the repeated record changes.
  disp_set_change_hook(count_cell_change);
  cell_changes = 0;
  // The entries age in this call too, but none runs out, so no cell may change.
  do_stat_fing(&f, nullptr);
  EXPECT_EQ(cell_changes, 0);
  f.pn[0] = 20;  // to BRAV's row
  do_stat_fing(&f, nullptr);
  // Removed before the checks so that the hook does not stay set for later tests.
  disp_set_change_hook(nullptr);
  EXPECT_GT(cell_changes, 0);
  EXPECT_EQ(scr_at(38 + 11, 11).ch, ' ');
  EXPECT_EQ(scr_at(38 + 11, 12).ch, '1');
  EXPECT_EQ(scr_at(38 + 11, 12).attr, 4 | 0x08);
}

TEST_F(PilotList, FullListAndCameraMode) {
  // 22 entries need 22 PNs: the table has two, so fill with the same two
  // and check only the cap through camera mode's smaller list.
  for (int i = 0; i < 3; ++i) {
    // PNs 10, 20 and 10 again: the third record refreshes the first entry instead of adding one.
    srch_rec_type s = searcher(static_cast<uint16_t>(10 * (i % 2 + 1)), 500);
    do_stat_fing(nullptr, &s);
  }
  EXPECT_EQ(neighs, 2);
  stat_camera = 1;
  // Without records the call still cuts the list to camera size and ages it; two entries are well
  // below 18.
  do_stat_fing(nullptr, nullptr);
  EXPECT_EQ(neighs, 2);
  stat_clear_neighs();
  srch_rec_type s = searcher(20, 500);
  do_stat_fing(nullptr, &s);
  EXPECT_EQ(row_text(39, 13, 4), "BRAV");  // camera mode: from row 13
  // A global, put back so that it does not carry over.
  stat_camera = 0;
}

TEST_F(StatTest, FingerGaugeLevels) {
  digital_mode = 1;
  // The value does not matter in digital mode; the call is needed for its switch of texts and
  // scale.
  disp_fm_rssi_graph(0);  // to CDMA
  EXPECT_EQ(str(gauge_txt[0]), "Fingers");
  fing_rec_type f{};
  f.energy[0] = 255;  // (245 - 192) / 10 = 5: row 8, bottom half
  f.energy[1] = 0;    // idle: level 31, row 21 bottom half
  f.energy[2] = 1;    // L(1) = 0: level 24, row 18 top half
  do_stat_fing(&f, nullptr);
  // Odd levels colour the foreground and even ones the background: level 5 gives 0x04 here, and
  // level 24 gives 0x05 in the upper four bits below.
  EXPECT_EQ(scr_at(75, 8).attr, 0x04);
  EXPECT_EQ(scr_at(75, 21).attr, 0x03);
  EXPECT_EQ(scr_at(75, 18).attr, 0x05 << 4);
  f.energy[0] = 1;  // finger 1 moves onto finger 3's level: its old mark goes
  do_stat_fing(&f, nullptr);
  // Level 5 is empty again. At level 24, which fingers 1 and 3 now share, the later finger's
  // colour is the one drawn.
  EXPECT_EQ(scr_at(75, 8).attr, 0x00);
}

// Checks the file byte by byte against the two responses it was made from.
TEST_F(StatTest, SnapshotFile) {
  hs.answer(0x0C, status_rsp());
  hs.answer(0x00, version_rsp());
  log_status_func();
  const auto path =
      std::filesystem::temp_directory_path() / ("kv_snap_" + std::to_string(getpid()));
  ASSERT_EQ(log_status_save_func(path.c_str()), 1);
  EXPECT_EQ(log_status_save_func(path.c_str()), 0);  // an existing file is never truncated
  std::ifstream in(path, std::ios::binary);
  bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  ASSERT_EQ(file.size(), 123u);
  // The length 123 and then the record code, both low byte first.
  EXPECT_EQ(file[0], 123);
  EXPECT_EQ(file[1], 0);
  EXPECT_EQ(file[2], 0xFE);
  EXPECT_EQ(file[3], 0x1F);
  EXPECT_EQ(file[20] | file[21] << 8 | file[22] << 16 | uint32_t{file[23]} << 24, log_mask_g);
  const bytes v = version_rsp(), s = status_rsp();
  // Version bytes 1 to 52: neither the command byte nor the two vocoder bytes at the end are in
  // the snapshot.
  EXPECT_EQ(bytes(file.begin() + 24, file.begin() + 76), bytes(v.begin() + 1, v.begin() + 53));
  EXPECT_EQ(bytes(file.begin() + 76, file.end()), bytes(s.begin() + 1, s.end()));
  // A path that can't be created gives 0, just like one that exists.
  EXPECT_EQ(log_status_save_func("/nonexistent-dir/x.log"), 0);
}

}  // namespace
