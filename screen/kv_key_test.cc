// The keyboard task on the executive's virtual clock, with the real screen
// tables and key map.
#include "screen/kv_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/kv.h"
#include "core/kv_keys.h"
#include "core/settings.h"
#include "core/vek_test.h"
#include "link/fake_handset.h"
#include "log/xms_log.h"
#include "platform/term_screen.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_kbd.h"
#include "script/script_edit.h"
#include "script/script_screen.h"

namespace {

// The test executive starts this task, and it in turn creates the key task through key_init.
TCB_TYP boot_task;

// Brings the console up as far as the key task needs. key_func sleeps in a loop until scr_edits()
// is not null and only then builds its per-screen tables, so scr_init supplies the edit table
// first. The task then stays in its wait loop and never returns.
void boot(uint32_t) {
  const field_tables_type t = field_tables();
  scr_init(kScrStatus, t.statics, t.varys, t.edits);
  key_init(kScrStatus, main_key_map);
  for (;;) vek_wait(0x8000);
}

// Reads n characters of one row from the cell array, not from the terminal. Attributes are left
// out, so tests that care about colour check scr_at(...).attr themselves.
std::string cells(int col, int row, int n) {
  std::string s;
  for (int c = col; c < col + n; ++c) s += static_cast<char>(scr_at(c, row).ch);
  return s;
}

// Runs the real key task for each test. The screen number, field values and camera mode are
// globals that outlive a test, so SetUp puts back the ones that the tests depend on before the
// tasks start.
struct key_task_test : ::testing::Test {
  void SetUp() override {
    kbd_flush();
    stat_camera = 0;
    cur_scrn_g = kScrStatus;
    fld_port_addr[0].data = 0;
    stat_f.esn.data = 0;
    vek_test_start(&boot_task, 100, boot, 0);
  }
  // Takes back the three hooks that key_init installed. Each of them leads to a signal for
  // key_task, which must not be sent once this test's tasks are gone.
  void TearDown() override {
    kbd_set_wake(nullptr, 0);
    disp_set_change_hook(nullptr);
    term_screen_set_wake(nullptr);
  }
  // Queues the key from a simulated interrupt. The tests look at the result straight after the
  // call, so they count on the key task having handled the key by then.
  static void press(uint16_t key) {
    vek_test_irq([key] { kbd_put_key(key); });
  }
  // Lets one whole refresh period pass, so that the timed wait in key_idle_wait ends and get_key
  // repaints. Needed after a test writes a value directly, since such a write sends the key task
  // no signal.
  static void refresh() { vek_test_ticks(kKeyRefreshTicks); }
  fake_handset::handset handset_;  // silent: Alt-F3 asks it for the DIP switch mask
};

// The steps run in order on one console, so each key is pressed on the screen that the step before
// it left. The last step is the opposite case: X must leave the help screen where it is.
TEST_F(key_task_test, FunctionKeysSwitchScreens) {
  struct step {
    uint16_t key;
    uint8_t screen;
  };
  // clang-format off
  const step steps[] = {
      {kKeyF1, kScrHelp},          {kKeyF3, kScrMsgs},         {kKeyF4, kScrMain},
      {kKeyF5, kScrLog},           {kKeyF6, kScrVideo},        {kKeyF7, kScrMarkov},
      {kKeyF8, kScrScript},        {kKeyF9, kScrStatus},       {kKeyAltF3, kScrDipsw},
      {kKeyAltF4, kScrParmTraffic}, {kKeyAltF5, kScrParmPage}, {kKeyAltF6, kScrParmMux2},
      {kKeyAltF7, kScrParmMux2Sec}, {kKeyF2, kScrTaHelp},      {'X', kScrTaHelp},
  };
  // clang-format on
  for (const step& s : steps) {
    press(s.key);
    EXPECT_EQ(cur_scrn_g, s.screen) << "key " << s.key;
  }
}

TEST_F(key_task_test, ScreenTitlesAndTheVideoScreen) {
  press(kKeyF1);
  EXPECT_EQ(cells(25, 1, 18), "Kavrin Help Screen");
  EXPECT_EQ(cells(24, 23, 8), "Version:");
  press(kKeyF6);
  EXPECT_EQ(cells(29, 1, 12), "KAVRIN VIDEO");
  EXPECT_EQ(scr_at(1, 2).attr, 0x60);
  EXPECT_EQ(scr_at(78, 23).attr, 0x60);
  EXPECT_EQ(scr_at(79, 2).ch, 0xBA);  // the frame's side stays
}

TEST_F(key_task_test, RefresherDrawsValuesAndHighlightsTheCurrentField) {
  // Stored behind the key task's back: same_as_drawn finds that the data differs from what was
  // last drawn, and the field is drawn again at the next refresh.
  stat_f.esn.data = 0x12AB34CD;
  refresh();
  EXPECT_EQ(cells(53, 3, 8), "12AB34CD");
  press(kKeyF5);  // the logging screen: the mask field is current
  refresh();
  EXPECT_EQ(cells(17, 5, 8), "FFDEC9FA");
  EXPECT_EQ(scr_at(17, 5).attr, 0x4F);
  EXPECT_EQ(cells(5, 7, 3), "Off");
  EXPECT_EQ(scr_at(5, 7).attr, 0x02);
}

// Walks the links of the edit table from the mask field. Right from bit 0 leads to bit 16 and Left
// from bit 17 back to bit 1, so the two columns are 16 bits apart. The final Tab must leave the
// mask current.
TEST_F(key_task_test, NeighboursOfTheLoggingScreen) {
  press(kKeyF5);
  struct move {
    uint16_t key;
    const scr_field_type* to;
  };
  const move moves[] = {
      {kKeyDown, &fld_log_bit[0]},  {kKeyRight, &fld_log_bit[16]}, {kKeyDown, &fld_log_bit[17]},
      {kKeyLeft, &fld_log_bit[1]},  {kKeyUp, &fld_log_bit[0]},     {kKeyUp, &fld_log_mask},
      {kKeyLeft, &fld_log_bit[16]}, {kKeyUp, &fld_log_mask},       {kKeyTab, &fld_log_mask},
  };
  for (const move& m : moves) {
    press(m.key);
    ASSERT_NE(key_current_entry(), nullptr);
    EXPECT_EQ(key_current_entry()->field, m.to) << "key " << m.key;
  }
  // More presses than the column needs. At the end new_field returns false and leaves the current
  // entry alone, so the surplus presses change nothing.
  for (int i = 0; i < 30; ++i) press(kKeyDown);  // down from bit 22 goes nowhere
  EXPECT_EQ(key_current_entry()->field, &fld_log_bit[22]);
  // cur_entry has one slot per screen and is filled from the edit table only when the key task
  // starts, so a visit to another screen does not reset it.
  press(kKeyF4);
  press(kKeyF5);  // the screen remembers its field
  EXPECT_EQ(key_current_entry()->field, &fld_log_bit[22]);
}

TEST_F(key_task_test, PlusStepsAHeldValueAndWraps) {
  press(kKeyF4);
  for (uint16_t k : {kKeyRight, kKeyRight, kKeyRight, kKeyRight}) press(k);
  ASSERT_EQ(key_current_entry()->field, &fld_port_addr[0]);
  // SetUp left the value at 0. step_value adds -1 and masks to 16 bits, which gives FFFF; the plus
  // below makes 10000 hex, which the mask brings back to 0000.
  press('-');
  refresh();
  EXPECT_EQ(cells(61, 8, 4), "FFFF");
  EXPECT_EQ(scr_at(61, 8).attr, 0x4F);
  press('+');
  refresh();
  EXPECT_EQ(cells(61, 8, 4), "0000");
}

TEST_F(key_task_test, FreezeSavesRowTwoAndWaitsForAKey) {
  // Row 2 has to be painted before it is copied, or the comparison at the end would be made
  // against a row without its values.
  refresh();
  const std::string before = cells(0, 2, 80);
  press(kKeyAltP);
  EXPECT_EQ(cells(22, 2, 36), " Paused!  Press Any Key to Continue ");
  EXPECT_EQ(scr_at(22, 2).attr, 0xCF);
  EXPECT_EQ(msg_pause, 1);
  refresh();  // still frozen
  EXPECT_EQ(msg_pause, 1);
  // Any key ends the pause, and the row's characters must come back as they were.
  press('Q');
  EXPECT_EQ(msg_pause, 0);
  EXPECT_EQ(cells(0, 2, 80), before);
}

// SetUp cleared stat_camera, so the first C turns the camera mode on and the last one turns it
// off, each time changing the screen along with it.
TEST_F(key_task_test, CameraModeTogglesTheStatusScreens) {
  press('C');
  EXPECT_EQ(cur_scrn_g, kScrStatusCam);
  EXPECT_EQ(stat_camera, 1);
  EXPECT_EQ(scr_at(1, 2).attr, 0x60);
  EXPECT_EQ(scr_at(70, 11).attr, 0x60);
  EXPECT_EQ(cells(3, 19, 8), "Channels");
  press(kKeyF1);
  press(kKeyF9);  // F9 remembers the camera mode
  EXPECT_EQ(cur_scrn_g, kScrStatusCam);
  press('C');
  EXPECT_EQ(cur_scrn_g, kScrStatus);
  EXPECT_EQ(stat_camera, 0);
}

TEST_F(key_task_test, CommandLineScreenShowsTheCursor) {
  press(kKeyF8);
  EXPECT_EQ(cells(32, 1, 18), "   COMMAND LINE   ");
  EXPECT_EQ(scr_cursor_col(), 2);
  EXPECT_EQ(scr_cursor_row(), 3);
  // Hiding the cursor is expressed by a special row value, so the row alone tells that it is gone.
  press(kKeyF1);
  EXPECT_EQ(scr_cursor_row(), kScrCursorHidden);
}

// The insert mark left of the command line shows the editor's insert mode:
// colour 14 when on, colour 0 when off, also when the screen is entered again.
TEST_F(key_task_test, InsertMarkShowsTheInsertMode) {
  script_screen_bind();
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    uint8_t attr;
  };
  const Case cases[] = {
      {"entered, insert off", {kKeyF8}, 0x00},
      {"Insert", {kKeyF8, kKeyIns}, 0x0E},
      {"Insert twice", {kKeyF8, kKeyIns, kKeyIns}, 0x00},
      {"Enter leaves insert mode", {kKeyF8, kKeyIns, kKeyEnter}, 0x00},
      {"left and entered again, insert on", {kKeyF8, kKeyIns, kKeyF4, kKeyF8}, 0x0E},
      {"left, insert ended elsewhere", {kKeyF8, kKeyIns, kKeyEnter, kKeyF4, kKeyF8}, 0x00},
  };
  for (const Case& c : cases) {
    // Leaving the command line first makes F8 enter it anew in every case. The flag is cleared
    // because a case such as "Insert" ends with it still on.
    press(kKeyF4);
    inserting = false;
    for (uint16_t k : c.keys) press(k);
    EXPECT_EQ(scr_at(1, 3).ch, 'I') << c.what;
    EXPECT_EQ(scr_at(1, 3).attr, c.attr) << c.what;
    EXPECT_EQ(inserting, c.attr == 0x0E) << c.what;
  }
}

TEST_F(key_task_test, CtrlF10WithALogAsksForItsNameFirst) {
  // The log name and its switch are shared with other tests, so both are saved here and put back
  // at the end.
  const uint8_t saved_logname = logname;
  char saved_name[sizeof log_name_txt];
  std::memcpy(saved_name, log_name_txt, sizeof saved_name);
  logname = 1;
  ASSERT_EQ(log_init_on(std::make_unique<store_io_mem>(), 100, nullptr), kLogOk);
  xms_log_status(0);
  const uint8_t rec[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(log_record(rec, sizeof rec), kLogOk);
  xms_log_status(1);
  press(kKeyCtrlF10);
  EXPECT_EQ(cur_scrn_g, kScrLogName);
  EXPECT_EQ(cells(3, 5, 35), "Name of file to save logging data: ");
  refresh();
  EXPECT_EQ(cells(3, 7, 12), "mobile.log  ");
  // Space starts the edit (only Space, digits and A-F do), then any character.
  for (uint16_t k : {uint16_t{' '}, uint16_t{'r'}, uint16_t{'u'}, uint16_t{'n'}, uint16_t{'1'},
                     uint16_t{kKeyEnter}})
    press(k);
  // The Space that opened the edit is not part of the name, the old name is gone, and the rest of
  // the 12 characters is blank.
  EXPECT_STREQ(log_name_txt, "RUN1        ");  // letters arrive upper case
  log_release();
  logname = saved_logname;
  std::memcpy(log_name_txt, saved_name, sizeof saved_name);
}

}  // namespace
