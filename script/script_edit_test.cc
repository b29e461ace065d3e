/*
 * Feeds key codes straight to the command-line editor and checks what they leave in the line, its
 * counters and the history, and what they do to the bell and insert-mark hooks. No driver runs
 * here, so a submitted line is never executed and script_status is only read, or reset by hand.
 * The editor's state is global: each test, and each row of the key table, therefore begins with
 * fresh(), which also points the two hooks at bells and mark. Within a test the keys build on each
 * other, so their order matters.
 */
#include "script/script_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script_test_util.h"

namespace {

int bells = 0;
bool mark = false;

// The hooks are set after script_test::reset(), because that call puts the whole of script_view
// back to its defaults and would drop them. The insert mode is set here directly, without an
// Insert key.
void fresh() {
  script_test::reset();
  script_hist_reset();
  script_cmd_line_clear();
  inserting = false;
  bells = 0;
  mark = false;
  script_view.bell = [] { ++bells; };
  script_view.insert_mark = [](bool on) { mark = on; };
}

void type(const std::string& s) {
  for (char c : s) script_edit_key(static_cast<unsigned char>(c));
}

// Reads all 73 characters whatever the terminator does, so it suits a line still being edited,
// which is blank-filled. Blanks typed at the end are trimmed as well; the char_cnt checks are what
// would show them.
std::string line() {
  std::string t(cmd_line_str, kCmdLineLen);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Keys: letters as typed (the keyboard task hands them over in upper case),
// then one of the editing keys per entry.
struct edit_row {
  const char* name;
  std::vector<int> keys;
  std::string line;
  int cur_pos;
  int char_cnt;
};

std::vector<int> str(const char* s) {
  std::vector<int> k;
  for (; *s; ++s) k.push_back(static_cast<unsigned char>(*s));
  return k;
}

std::vector<int> cat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Editor, EditingKeys) {
  // Each row gives the keys, then the expected text, cursor and count. For the delete in the
  // middle, ABC leaves the cursor at 3, two Lefts bring it to 1, and Del removes the b there:
  // "ac", cursor still 1, count 2.
  const edit_row rows[] = {
      {"letters come out lower case", str("PRINT \"HELLO\""), "print \"hello\"", 13, 13},
      {"backspace", cat(str("ABC"), {kKeyBackspace}), "ab", 2, 2},
      {"backspace at start", cat(str("AB"), {kKeyHome, kKeyBackspace}), "ab", 0, 2},
      {"delete in the middle", cat(str("ABC"), {kKeyLeft, kKeyLeft, kKeyDel}), "ac", 1, 2},
      {"delete at end", cat(str("AB"), {kKeyDel}), "ab", 2, 2},
      {"overwrite", cat(str("ABC"), cat({kKeyHome}, str("X"))), "xbc", 1, 3},
      {"insert", cat(str("ABC"), cat({kKeyHome, kKeyIns}, str("X"))), "xabc", 1, 4},
      {"end", cat(str("ABC"), {kKeyHome, kKeyRight, kKeyEnd}), "abc", 3, 3},
      {"right stops at the end", cat(str("A"), {kKeyRight, kKeyRight}), "a", 1, 1},
      {"left stops at the start", cat(str("A"), {kKeyLeft, kKeyLeft}), "a", 0, 1},
      {"esc", cat(str("ABC"), {kKeyEsc}), "", 0, 0},
      {"unknown extended keys type nothing", cat(str("A"), {329, 337, 315}), "a", 1, 1},
      {"keys of the key map are ignored", cat(str("A"), {kKeyCtrlB, kKeyAltX, kKeyF8}), "a", 1, 1},
  };
  for (const auto& r : rows) {
    fresh();
    for (int k : r.keys) script_edit_key(k);
    EXPECT_EQ(line(), r.line) << r.name;
    EXPECT_EQ(cur_pos, r.cur_pos) << r.name;
    EXPECT_EQ(char_cnt, r.char_cnt) << r.name;
  }
}

TEST(Editor, EnterSubmitsAndLeavesInsertMode) {
  fresh();
  script_edit_key(kKeyIns);
  EXPECT_TRUE(mark);
  script_edit_key(kKeyEnter);
  EXPECT_FALSE(script_status);  // empty line: nothing to run
  EXPECT_FALSE(inserting);
  EXPECT_FALSE(mark);
  type("PRINT X");
  script_edit_key(kKeyEnter);
  EXPECT_TRUE(script_status);
  EXPECT_STREQ(cmd_line_str, "print x");
  // One entry after two Enters: the empty line submitted first left nothing in the history.
  EXPECT_EQ(script_hist_used(), 1);
  // The next key after a submitted line starts a fresh one.
  script_status = false;
  // The submitted text is still in the line at this point; the result must be "b" and not "print
  // xb".
  type("B");
  EXPECT_EQ(line(), "b");
}

TEST(Editor, BellOnAFullLine) {
  fresh();
  type(std::string(kCmdLineLen, 'A'));
  EXPECT_EQ(char_cnt, 73);
  EXPECT_EQ(bells, 0);
  type("B");  // the 74th character at the end
  EXPECT_EQ(bells, 1);
  script_edit_key(kKeyHome);
  type("C");  // overwrite inside a full line is fine
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(cmd_line_str[0], 'c');
  // With 73 characters in place an insert would push the last one out, so the key is refused and
  // the count stays.
  script_edit_key(kKeyIns);
  type("D");  // insert on a full line is not
  EXPECT_EQ(bells, 2);
  EXPECT_EQ(char_cnt, 73);
}

TEST(Editor, HistoryKeepsTheLastTwenty) {
  fresh();
  for (int i = 0; i < 25; ++i) {
    type("PRINT " + std::to_string(i));
    script_edit_key(kKeyEnter);
  }
  EXPECT_EQ(script_hist_used(), 20);
  // Of the 25 lines, 0 to 4 have been pushed out of the 20 slots, which leaves 5 to 24.
  for (int i = 24; i >= 5; --i) {
    script_edit_key(kKeyUp);
    EXPECT_EQ(line(), "print " + std::to_string(i));
  }
  script_edit_key(kKeyUp);  // nothing older
  EXPECT_EQ(line(), "print 5");
  script_edit_key(kKeyDown);
  EXPECT_EQ(line(), "print 6");
  for (int i = 0; i < 18; ++i) script_edit_key(kKeyDown);
  EXPECT_EQ(line(), "print 24");
  script_edit_key(kKeyDown);  // past the newest: an empty line
  EXPECT_EQ(line(), "");
  EXPECT_EQ(char_cnt, 0);
  script_edit_key(kKeyUp);
  EXPECT_EQ(line(), "print 24");
  EXPECT_EQ(cur_pos, 8);
}

TEST(Editor, SpcDigitsStayOutOfTheHistory) {
  fresh();
  type("SPC \"123456\"");
  script_edit_key(kKeyEnter);
  EXPECT_STREQ(cmd_line_str, "spc \"123456\"");  // the command itself is unchanged
  EXPECT_STREQ(script_hist_slot(0), "spc \"******\"");
  // Other commands with digits keep them.
  type("PEEK BYTE 1000:0000 16");
  script_edit_key(kKeyEnter);
  EXPECT_STREQ(script_hist_slot(1), "peek byte 1000:0000 16");
  char out[40];
  // The mask replaces digits one for one and keeps blanks and tabs, so the length is unchanged.
  // The command word matches in either case but must be whole, as the spcx line shows.
  spc_mask("  Spc\t12 34", out, sizeof out);
  EXPECT_STREQ(out, "  Spc\t** **");
  spc_mask("spcx 12", out, sizeof out);
  EXPECT_STREQ(out, "spcx 12");
}

}  // namespace
