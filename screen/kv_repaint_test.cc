// The key task's repaint draws only fields whose value changed or whose cells
// something else overwrote, and the result is always what a repaint of every
// field gives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_field_util.h"
#include "screen/kv_key.h"
#include "screen/kv_scr.h"

namespace {

constexpr uint8_t kScrn = 5;

uint16_t ptr_value = 0;
char text[16] = "";
uint8_t win_buf[8] = {};
scr_window_type win{0x00400010, 0, 30, 2, 0x07, 8, win_buf, -1};

// A field whose label stands at column 1 of its value's row.
scr_field_type field(uint8_t scrn, const char* label, uint8_t col, uint8_t row, uint8_t attr,
                     uint16_t type, uintptr_t data) {
  return field_util::field(scrn, 1, row, 0x07, label, col, row, attr, type, data);
}

scr_field_type f_hex = field(kScrn, "HEX", 5, 1, 0x0E, kFtHex8, 0);
scr_field_type f_ptr = field(kScrn, "PTR", 5, 2, 0x0E, kFtPDec16, scr_ptr(&ptr_value));
scr_field_type f_str = field(kScrn, "STR", 5, 3, 0x0E, kFtStr, scr_ptr(text));
scr_field_type f_win = field(kScrn, nullptr, 30, 1, 0x0E, kFtWindow, scr_ptr(&win));
// Moved over the string's cells by one test: the later field in the table wins.
scr_field_type f_over = field(kScrn, nullptr, 50, 8, 0x1F, kFtHex16, 0);
scr_field_type f_other = field(kScrn + 1, "OTHER", 5, 5, 0x0E, kFtHex8, 0);

const scr_static_type statics[] = {{kScrn, 20, 6, 0x07, "static"}, {0, 0, 0, 0, nullptr}};
scr_field_type* const varys[] = {&f_hex, &f_str, &f_win, &f_over, &f_other, nullptr};
const scr_edit_type edits[] = {{&f_ptr, nullptr, nullptr, nullptr, nullptr},
                               {nullptr, nullptr, nullptr, nullptr, nullptr}};

std::vector<scr_cell> snapshot() { return {VIDEO, VIDEO + kScrCells}; }

bool same_cells(const std::vector<scr_cell>& a, const std::vector<scr_cell>& b) {
  for (int i = 0; i < kScrCells; ++i) {
    if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) return false;
  }
  return true;
}

// The cells a repaint of every field leaves (the screen is not left changed
// when the incremental repaint was right).
std::vector<scr_cell> full_repaint(scr_field_type* field, int edit) {
  disp_touch();
  key_refresh(field, edit);
  return snapshot();
}

struct repaint_test : ::testing::Test {
  void SetUp() override {
    disp_set_change_hook(nullptr);
    f_hex.data = 0x12;
    f_over.data = 0xABCD;
    f_over.vcol = 50;
    f_over.vrow = 8;
    f_hex.flags = f_ptr.flags = f_str.flags = f_win.flags = f_over.flags = 0;
    ptr_value = 42;
    std::strcpy(text, "hello");
    for (int i = 0; i < 8; ++i) win_buf[i] = static_cast<uint8_t>(i);
    win.dtype = 0;
    win.cursor = -1;
    cur_scrn_g = kScrn;
    scr_init(kScrn, statics, varys, edits);
    key_refresh(nullptr, 0);
  }
  // scr_put calls of one repaint pass.
  static uint64_t puts_of_pass(scr_field_type* field = nullptr, int edit = 0) {
    const uint64_t before = disp_put_count();
    key_refresh(field, edit);
    return disp_put_count() - before;
  }
  // scr_put calls of drawing one field alone.
  static uint64_t puts_of_field(const scr_field_type* f, uint8_t attr) {
    const std::vector<scr_cell> keep = snapshot();
    const uint64_t before = disp_put_count();
    draw_field(f->vcol, f->vrow, attr, f->type, f->data, f->flags);
    const uint64_t n = disp_put_count() - before;
    std::memcpy(VIDEO, keep.data(), sizeof VIDEO);
    return n;
  }
};

TEST_F(repaint_test, AnUnchangedScreenDrawsNothingAndOneChangeDrawsOnlyItsField) {
  EXPECT_EQ(puts_of_pass(), 0u);
  struct change_case {
    const char* what;
    std::function<void()> change;
    const scr_field_type* drawn;  // the one field drawn again
  };
  const change_case cases[] = {
      {"held value", [] { f_hex.data = 0x34; }, &f_hex},
      {"pointed-to value", [] { ptr_value = 7; }, &f_ptr},
      {"string", [] { std::strcpy(text, "hi"); }, &f_str},
      {"one window byte", [] { win_buf[5] = 0xEE; }, &f_win},
      {"window data type", [] { win.dtype = 1; }, &f_win},
      {"unknown flag", [] { f_ptr.flags = kFlUnknown; }, &f_ptr},
      {"a foreign write over a window cell", [] { scr_put(34, 2, 'x', 0x07); }, &f_win},
  };
  for (const change_case& c : cases) {
    const std::vector<scr_cell> before = snapshot();
    c.change();
    const uint64_t expected = puts_of_field(c.drawn, c.drawn->vattr);
    EXPECT_EQ(puts_of_pass(), expected) << c.what;
    const std::vector<scr_cell> after = snapshot();
    EXPECT_TRUE(same_cells(after, full_repaint(nullptr, 0))) << c.what;
    // Nothing outside the field's own rows moved.
    for (int i = 0; i < kScrCells; ++i) {
      const int row = i / kScrCols;
      const bool own_row = row == c.drawn->vrow ||
                           (c.drawn->type == kFtWindow && row >= win.row && row < win.row + 2);
      if (!own_row) {
        EXPECT_EQ(after[i].ch, before[i].ch) << c.what << " cell " << i;
      }
    }
    EXPECT_EQ(puts_of_pass(), 0u) << c.what;
  }
}

TEST_F(repaint_test, WritesOutsideFieldsAndOtherScreensDrawNothing) {
  scr_put(60, 20, 'z', 0x07);  // no field there
  EXPECT_EQ(puts_of_pass(), 0u);
  f_other.data = 0x99;  // a field of another screen
  EXPECT_EQ(puts_of_pass(), 0u);
  scr_put(5, 1, '1', 0x0E);  // a write that leaves a field's cell as it was
  EXPECT_EQ(puts_of_pass(), 0u);
}

TEST_F(repaint_test, TheCurrentFieldAndTheEditorAreDrawnAgainWhenTheyChange) {
  // Highlighting the current field draws it alone.
  EXPECT_EQ(puts_of_pass(&f_ptr, 0), puts_of_field(&f_ptr, 0x4F));
  EXPECT_EQ(scr_at(f_ptr.vcol, f_ptr.vrow).attr, 0x4F);
  EXPECT_EQ(puts_of_pass(&f_ptr, 0), 0u);
  // While its editor owns it the field is not drawn; afterwards it is.
  scr_draw(f_ptr.vcol, f_ptr.vrow, 0x5F, "[123]");
  EXPECT_EQ(puts_of_pass(&f_ptr, 1), 0u);
  EXPECT_EQ(scr_at(f_ptr.vcol, f_ptr.vrow).attr, 0x5F);
  EXPECT_GT(puts_of_pass(&f_ptr, 0), 0u);
  EXPECT_EQ(scr_at(f_ptr.vcol, f_ptr.vrow).attr, 0x4F);
  // Leaving it draws it plain.
  EXPECT_EQ(puts_of_pass(nullptr, 0), puts_of_field(&f_ptr, f_ptr.vattr));
  EXPECT_EQ(scr_at(f_ptr.vcol, f_ptr.vrow).attr, f_ptr.vattr);
}

TEST_F(repaint_test, ScreenClearOrBulkWriteDrawsEveryField) {
  const uint64_t all = puts_of_field(&f_hex, f_hex.vattr) + puts_of_field(&f_ptr, f_ptr.vattr) +
                       puts_of_field(&f_str, f_str.vattr) + puts_of_field(&f_win, f_win.vattr) +
                       puts_of_field(&f_over, f_over.vattr);
  scr_activate(kScrn);
  EXPECT_EQ(puts_of_pass(), all);
  disp_touch();
  EXPECT_EQ(puts_of_pass(), all);
}

// Random changes of values, flags, the current field and foreign writes:
// after every pass the screen is exactly what repainting every field gives.
TEST_F(repaint_test, AlwaysTheSameCellsAsARepaintOfEveryField) {
  std::mt19937 rng(1234);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  scr_field_type* const fields[] = {&f_hex, &f_ptr, &f_str, &f_win, &f_over};
  f_over.vcol = 8;
  f_over.vrow = 3;
  scr_field_type* current = nullptr;
  int edit = 0;
  uint64_t incremental = 0, full = 0;
  for (int step = 0; step < 3000; ++step) {
    switch (pick(9)) {
      case 0:
        f_hex.data = static_cast<uint8_t>(rng());
        break;
      case 1:
        ptr_value = static_cast<uint16_t>(rng());
        break;
      case 2: {
        const int n = pick(12);
        for (int i = 0; i < n; ++i) text[i] = static_cast<char>('a' + pick(26));
        text[n] = '\0';
        break;
      }
      case 3:
        win_buf[pick(8)] = static_cast<uint8_t>(rng());
        if (pick(4) == 0) win.dtype = static_cast<uint16_t>(pick(4));
        if (pick(4) == 0) win.cursor = static_cast<int8_t>(pick(9) - 1);
        break;
      case 4:
        scr_put(pick(45), pick(5), static_cast<uint8_t>('A' + pick(3)), 0x07);
        break;
      case 5:
        fields[pick(5)]->flags ^= kFlUnknown;
        break;
      case 6:
        current = pick(2) ? &f_ptr : nullptr;
        edit = pick(3) == 0;
        break;
      case 7:
        f_over.data = static_cast<uint16_t>(rng());
        break;
      default:
        scr_redraw_row(pick(5));
        break;
    }
    incremental += puts_of_pass(current, edit);
    const std::vector<scr_cell> got = snapshot();
    const uint64_t before_full = disp_put_count();
    const std::vector<scr_cell> want = full_repaint(current, edit);
    full += disp_put_count() - before_full;
    ASSERT_TRUE(same_cells(got, want)) << "step " << step;
  }
  EXPECT_LT(incremental, full / 2);
}

}  // namespace

// On every screen of the program's own tables no two fields draw over each
// other, so a second repaint with nothing changed draws nothing.
TEST(RepaintTables, EveryScreenIsQuietOnceDrawn) {
  disp_set_change_hook(nullptr);
  const field_tables_type t = field_tables();
  scr_init(kScrMain, t.statics, t.varys, t.edits);
  key_tables_init();
  bool used[256] = {};
  for (const scr_edit_type* e = t.edits; e->field; ++e) used[e->field->scrn] = true;
  for (scr_field_type* const* v = t.varys; *v; ++v) used[(*v)->scrn] = true;
  for (int s = 1; s < 256; ++s) {
    if (!used[s]) continue;
    key_scr(static_cast<uint8_t>(s));
    const scr_edit_type* cur = key_current_entry();
    key_refresh(cur ? cur->field : nullptr, 0);
    const uint64_t before = disp_put_count();
    key_refresh(cur ? cur->field : nullptr, 0);
    EXPECT_EQ(disp_put_count() - before, 0u) << "screen " << s;
  }
}

// A text written over the cells of two other owners takes them from both, and
// each is told: a field left untold would never be drawn again.
TEST(DispPutText, EveryOwnerWhoseCellsATextTakesIsTold) {
  disp_set_change_hook(nullptr);
  scr_clear();
  static std::vector<uint16_t> told;
  disp_set_lost_hook([](uint16_t owner) { told.push_back(owner); });
  auto draw_as = [](uint16_t owner, int at, const char* text) {
    disp_draw_begin(owner);
    disp_put_text(at, text, 0x07);
    disp_draw_end();
  };
  draw_as(1, 0, "aaaa");
  draw_as(2, 4, "bbbb");
  told.clear();
  draw_as(3, 2, "cccccc");  // two cells of owner 1, four of owner 2
  EXPECT_EQ(told, (std::vector<uint16_t>{1, 2}));
  told.clear();
  disp_put_text(2, "cc", 0x07);  // the same cells written by no owner: still owner 3's
  EXPECT_TRUE(told.empty());
  disp_put_text(6, "xy", 0x07);  // changed by no owner: taken
  EXPECT_EQ(told, (std::vector<uint16_t>{3}));
  disp_set_lost_hook(nullptr);
}
