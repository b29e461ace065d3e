// The note row on the executive's virtual clock, with the real screen tables.
#include "screen/kv_note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vek_test.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_scr.h"

namespace {

TCB_TYP loop_task;
TIM_TYP loop_timer;

// The main loop's share: a note step every 3 ticks.
void loop(uint32_t) {
  const field_tables_type t = field_tables();
  scr_init(kScrStatus, t.statics, t.varys, t.edits);
  vek_def_timer(&loop_timer, vek_self(), 0x0001);
  for (;;) {
    note_step();
    vek_timed_wait(0x0001, &loop_timer, 3);
  }
}

std::string row24(int col, int n) {
  std::string s;
  for (int c = col; c < col + n; ++c) s += static_cast<char>(scr_at(c, kNoteRow).ch);
  return s;
}

TEST(NoteRow, StartupWarningsThenTheKeyBar) {
  struct Case {
    const char* what;
    std::vector<const char*> startup;
    const char* later;  // note_show after the first pass, or nullptr
    std::string shown;  // from column 2
  };
  const std::string cell = "Can't open the kv_cell.nam file...";
  const std::string ini = "kv.ini:  Invalid model, line: 2";
  const std::string lost = kNoteKeysLost;
  const Case cases[] = {
      {"one warning", {cell.c_str()}, nullptr, cell},
      {"two warnings on one row", {ini.c_str(), cell.c_str()}, nullptr, ini + "  " + cell},
      {"keys lost", {}, kNoteKeysLost, lost},
      {"a later note replaces the first", {cell.c_str()}, kNoteKeysLost, lost},
  };
  for (const Case& c : cases) {
    note_reset();
    for (const char* w : c.startup) note_startup(w);
    vek_test_start(&loop_task, 100, loop, 0);
    if (c.later != nullptr) {
      note_show(c.later);
      vek_test_ticks(3);
    }
    EXPECT_EQ(row24(2, static_cast<int>(c.shown.size())), c.shown) << c.what;
    EXPECT_EQ(scr_at(2, kNoteRow).attr, kNoteAttr) << c.what;
    // A screen switch redraws the frame; the note comes back on the next pass.
    vek_test_ticks(kNoteTicks - 10);
    scr_activate(kScrMain);
    EXPECT_EQ(row24(2, 6), "F1:Hlp") << c.what;
    vek_test_ticks(3);
    EXPECT_EQ(row24(2, static_cast<int>(c.shown.size())), c.shown) << c.what;
    // Its time is up: the key bar again.
    vek_test_ticks(12);
    EXPECT_EQ(row24(2, 6), "F1:Hlp") << c.what;
    EXPECT_EQ(scr_at(2, kNoteRow).attr, 0x30) << c.what;
    EXPECT_STREQ(note_shown(), "") << c.what;
  }
  note_reset();
}

// Lines that do not fit the row together are shown one after another, each
// whole: a recovered log's name at the end of its line is never cut off.
TEST(NoteRow, StartupWarningsTooLongForOneRowComeInTurn) {
  const std::string cell = "Can't open the kv_cell.nam file...";
  const std::string rec = "Recovered 4294967296 bytes of LOG data in file M0415331-12.234";
  note_reset();
  note_startup(cell.c_str());
  note_startup(rec.c_str());
  vek_test_start(&loop_task, 100, loop, 0);
  EXPECT_EQ(row24(2, static_cast<int>(cell.size()) + 2), cell + "  ");
  vek_test_ticks(kNoteTicks + 3);
  EXPECT_EQ(row24(2, static_cast<int>(rec.size()) + 1), rec + " ");
  vek_test_ticks(kNoteTicks + 3);
  EXPECT_EQ(row24(2, 6), "F1:Hlp");
  EXPECT_STREQ(note_shown(), "");
  note_reset();
}

}  // namespace
