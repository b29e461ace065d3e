/*
 * Feeds the editor queued keys and checks what comes back: the result, the screen cells and the
 * calls to the field's action. The editor loops until it is told to stop, so the keys are queued
 * first and include the one that ends the edit or leaves the window. Screen, key queue, key stack
 * and ops are shared between tests, which is why they are cleared before use. Window tests install
 * record as the action, which copies each report into ops. Two further tests exercise the key
 * stack and the key queue on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "screen/kv_disp.h"
#include "screen/kv_kbd.h"
#include "screen/kv_key.h"

namespace {

constexpr int kCol = 10;
constexpr int kRow = 5;

std::string cells(int col, int row, int n) {
  std::string s;
  for (int c = col; c < col + n; ++c) s += static_cast<char>(scr_at(c, row).ch);
  return s;
}

// Empties both sources, the queue and the pushed-back codes, so that keys left by an earlier test
// cannot reach this one.
void queue(std::initializer_list<uint16_t> keys) {
  kbd_flush();
  key_index = 0;
  for (uint16_t k : keys) kbd_put_key(k);
}

// The result is compared only when accepted is 1, because Esc leaves it unset.
struct edit_case {
  const char* name;
  uint16_t type;
  uint32_t value;
  std::vector<uint16_t> keys;  // the first is the key that starts the edit (0: Space)
  int accepted;
  uint32_t result;
};

TEST(EditField, KeysAndResults) {
  // clang-format off
  const edit_case cases[] = {
      {"typed digit replaces the text", kFtHex8, 0x1F, {'5', kKeyEnter}, 1, 5},
      {"unchanged text parses back", kFtHex16, 0x1234, {0, kKeyEnter}, 1, 0x1234},
      {"blank numeric gives 0", kFtHex8, 0x1F, {0, kKeyCtrlBackspace, kKeyEnter}, 1, 0},
      {"minus refused in hex", kFtHex8, 0x1F, {'-', '5', kKeyEnter}, 1, 5},
      {"hex letters refused in decimal", kFtDec16, 0, {'1', 'A', '2', kKeyEnter}, 1, 12},
      {"negative decimal is sign-extended", kFtDec16, 0, {'-', '1', '2', kKeyEnter}, 1, 0xFFFFFFF4u},
      {"pointer type parses by its width", kFtPHex8, 0, {'1', '2', '3', kKeyEnter}, 1, 0x12},
      {"Esc abandons", kFtHex8, 0x1F, {'5', kKeyEsc}, 0, 0},
      {"Del at the cursor", kFtHex32, 0x12345678, {0, kKeyRight, kKeyRight, kKeyDel, kKeyEnter}, 1, 0x1245678},
      {"Ins opens a blank", kFtHex32, 0x12345678, {0, kKeyHome, kKeyIns, kKeyEnter}, 1, 0x1234567},
      {"Backspace deletes before", kFtHex16, 0xABCD, {0, kKeyRight, kKeyBackspace, kKeyEnter}, 1, 0xBCD},
      {"End after the first word", kFtHex16, 0, {'1', '2', kKeyHome, kKeyEnd, '3', kKeyEnter}, 1, 0x123},
      {"no typing past the end", kFtHex8, 0, {'1', '2', '3', kKeyEnter}, 1, 0x12},
      {"window keeps its segment", kFtWindow, 0x00400000, {'1', '2', '3', '4', kKeyEnter}, 1, 0x00401234},
      {"window without a colon is refused", kFtWindow, 0x00400000,
       {0, kKeyCtrlBackspace, '1', '2', '3', '4', kKeyEnter, kKeyEsc}, 0, 0},
  };
  // clang-format on
  for (const edit_case& c : cases) {
    scr_clear();
    uint8_t byte = 0x77;
    // Pointer and window types take the address of their value, so these locals must outlive the
    // edit.
    uint32_t window_addr = c.value;
    uintptr_t data = c.value;
    if (c.type == kFtPHex8) data = scr_ptr(&byte);
    if (c.type == kFtWindow) data = scr_ptr(&window_addr);
    kbd_flush();
    key_index = 0;
    // The first key is passed to edit_field directly; only the later ones come from the queue.
    for (size_t i = 1; i < c.keys.size(); ++i) kbd_put_key(c.keys[i]);
    scr_field_type f{};
    f.type = c.type;
    f.data = data;
    uintptr_t result = 0;
    const int accepted = edit_field(&f, c.keys[0], kCol, kRow, c.type, data, &result);
    EXPECT_EQ(accepted, c.accepted) << c.name;
    if (c.accepted) {
      EXPECT_EQ(static_cast<uint32_t>(result), c.result) << c.name;
    }
    EXPECT_EQ(scr_cursor_row(), kScrCursorHidden) << c.name;
    EXPECT_EQ(scr_at(kCol - 1, kRow).ch, ' ') << c.name << ": brackets erased";
    EXPECT_FALSE(kbd_hit()) << c.name << ": keys left over";
  }
}

TEST(EditField, BracketsAndTextWhileEditing) {
  scr_clear();
  queue({kKeyEnter});
  scr_field_type f{};
  uintptr_t result = 0;
  // The editor reads Enter only after drawing: look at the cells it left.
  ASSERT_EQ(edit_field(&f, '5', kCol, kRow, kFtHex8, 0x1F, &result), 1);
  // Only the brackets are erased at the end, so the text drawn last can still be read: "1F" was
  // wiped for '5' and a blank.
  EXPECT_EQ(cells(kCol, kRow, 2), "5 ");
  EXPECT_EQ(scr_at(kCol, kRow).attr, 0x5F);
  EXPECT_EQ(result, 5u);
}

TEST(EditField, RefusedTextTurnsRedAndEditingGoesOn) {
  scr_clear();
  // Ctrl-Backspace removes the colon too, so Enter is refused; Esc is read after the redraw in the
  // refusal colour.
  queue({kKeyCtrlBackspace, kKeyEnter, kKeyEsc});
  scr_field_type f{};
  uint32_t addr = 0x00400000;
  uintptr_t result = 0;
  EXPECT_EQ(edit_field(&f, 0, kCol, kRow, kFtWindow, scr_ptr(&addr), &result), 0);
  EXPECT_EQ(scr_at(kCol, kRow).attr, 0x4F);
}

TEST(EditField, FreeTextGivesTheEditBuffer) {
  scr_clear();
  char text[] = "mobile.log  ";
  // A and B replace the name, End goes after B and Backspace deletes it. The twelve-cell width
  // stays, so eleven blanks follow A.
  queue({'B', kKeyEnd, kKeyBackspace, kKeyEnter});
  scr_field_type f{};
  uintptr_t result = 0;
  ASSERT_EQ(edit_field(&f, 'A', kCol, kRow, kFtText, scr_ptr(text), &result), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(result), "A           ");
}

TEST(KeyStack, FifteenCodesNewestFirst) {
  key_index = 0;
  for (uint16_t k = 1; k <= 16; ++k) key_push(k);
  EXPECT_EQ(key_index, 15);  // the 16th is dropped
  for (uint16_t k = 15; k >= 1; --k) EXPECT_EQ(key_pop(), k);
  EXPECT_EQ(key_pop(), 0);
}

TEST(KeyQueue, ExtendedKeysAreTwoBytesAndAFullQueueDropsWholeKeys) {
  kbd_flush();
  const uint32_t dropped = kbd_dropped();
  // A few kilobytes fit: (kKbdQueueBytes - 1) / 2 two-byte keys, the rest are
  // dropped whole and counted.
  constexpr int kFit = (kKbdQueueBytes - 1) / 2;
  for (int i = 0; i < kFit + 9; ++i) kbd_put_key(kKeyF1);
  int bytes = 0;
  while (kbd_hit()) {
    EXPECT_EQ(kbd_get(), 0);
    EXPECT_EQ(kbd_get(), kKeyF1 - 256);
    bytes += 2;
  }
  EXPECT_EQ(bytes, 2 * kFit);
  EXPECT_EQ(kbd_get(), 0xFF);
  EXPECT_EQ(kbd_dropped() - dropped, 9u);
}

// In-window mode.
struct cell_op {
  // The change is filled for kScrOpCell only; other operations carry their value in arg.
  int op;
  uint32_t arg;
  scr_cell_change change;
};
std::vector<cell_op> ops;
int record(int op, scr_field_type*, uintptr_t arg) {
  cell_op o{op, static_cast<uint32_t>(arg), {}};
  // Copied at once, because the pointer leads to a local variable of edit_window.
  if (op == kScrOpCell) o.change = *reinterpret_cast<const scr_cell_change*>(arg);
  ops.push_back(o);
  return 0;
}

struct window_fixture : ::testing::Test {
  uint8_t buf[64] = {0x10, 0x20, 0x30, 0x40};
  scr_window_type w{0x00400000, 0, 4, 6, 0x07, 16, buf, -1};
  scr_field_type f{};
  void SetUp() override {
    scr_clear();
    ops.clear();
    // Fixtures may get the same address, and edit_window would then restore the cursor of the test
    // before.
    edit_window_forget();
    f.type = kFtWindow;
    f.data = scr_ptr(&w);
    f.vcol = 5;
    f.vrow = 5;
    f.vattr = 0x0E;
    f.action = record;
  }
};

TEST_F(window_fixture, DownOnTheLastRowMovesTheAddressAndKeepsTheRow) {
  // Three steps go from byte 0 to 12; the fourth would reach 16, so the cursor stays and the
  // address gains 4.
  queue({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  edit_window(&f);
  EXPECT_EQ(w.addr, 0x00400004u);
  EXPECT_EQ(w.cursor, -1);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].op, kScrOpChanged);
  EXPECT_EQ(ops[0].arg, 0x00400004u);
  // Back in, the cursor is where it was left (row 3), shown on the address line.
  queue({kKeyRight, kKeyEnter});
  w.addr = 0x00400000;
  edit_window(&f);
  EXPECT_EQ(cells(5, 5 + 16 / 4 + 1, 9), "         ");  // blanked on leaving
}

TEST_F(window_fixture, WordAddressedWindowStepsByTwo) {
  f.flags = kFlWord;
  // From row 0, Up takes 2 from offset 0x0000, as a four-byte row is two words.
  queue({kKeyUp, kKeyEnter});
  edit_window(&f);
  EXPECT_EQ(w.addr, 0x0040FFFEu);  // the offset wraps, the segment stays
}

TEST_F(window_fixture, PlusStepsTheCellAndReportsIt) {
  // Cell 1 goes from 0x20 to 0x21, 0x20 and 0x1F, with one report for each step.
  queue({kKeyRight, '+', '-', '-', kKeyEnter});
  edit_window(&f);
  EXPECT_EQ(buf[1], 0x1F);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].change.index, 1);
  EXPECT_EQ(ops[0].change.size, 1);
  EXPECT_EQ(ops[0].change.value, 0x21u);
}

TEST_F(window_fixture, WordCellsEditAsSixteenBitHex) {
  w.dtype = 1;
  // The first Enter accepts the value, the second leaves the window.
  queue({'A', 'B', 'C', 'D', kKeyEnter, kKeyEnter});
  edit_window(&f);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].op, kScrOpCell);
  EXPECT_EQ(ops[0].change.size, 2);
  EXPECT_EQ(ops[0].change.value, 0xABCDu);
}

TEST_F(window_fixture, ReentryKeepsTheCursorOnAWholeCell) {
  // Three cells right and three rows down is 3 + 12 = 15; re-entry with four-byte cells takes off
  // 15 % 4 = 3.
  queue({kKeyRight, kKeyRight, kKeyRight, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});
  edit_window(&f);  // left at byte 15
  w.dtype = 2;      // now 32-bit words: byte 15 is inside the cell at 12
  queue({'+', kKeyEnter});
  edit_window(&f);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].change.index, 12);
  EXPECT_EQ(ops[0].change.size, 4);
}

TEST_F(window_fixture, OtherKeysLeaveActAndComeBack) {
  queue({kKeyF3});
  edit_window(&f);  // F3 pushes Enter, F3, Enter; the first Enter leaves
  // F3 and an Enter remain on the stack for the caller: the key acts, then the window is entered
  // again.
  EXPECT_EQ(key_pop(), kKeyF3);
  EXPECT_EQ(key_pop(), kKeyEnter);
  EXPECT_EQ(key_pop(), 0);
}

}  // namespace
