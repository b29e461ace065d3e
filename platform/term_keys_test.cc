#include "platform/term_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint16_t> got;
void collect(uint16_t code, void*) { got.push_back(code); }

struct decoder_fixture : ::testing::Test {
  term_key_decoder d;
  void SetUp() override {
    got.clear();
    term_keys_add_xterm(d);
  }
  // Feeds s at time ms; returns true while a partial sequence is held.
  bool feed(const std::string& s, int64_t ms = 0) {
    return d.feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), ms, collect, nullptr);
  }
};

struct seq_case {
  const char* bytes;
  std::vector<uint16_t> codes;
};

TEST_F(decoder_fixture, SequencesBecomeKeyCodes) {
  // clang-format off
  const seq_case cases[] = {
      // The tmux sequences.
      {"\x1bOP", {315}}, {"\x1b[21~", {324}}, {"\x1b[21;5~", {359}}, {"\x1b[1;3Q", {361}},
      {"\x1b[1;3R", {362}}, {"\x1b[1;3S", {363}}, {"\x1b[15;3~", {364}}, {"\x1b[17;3~", {365}},
      {"\x1b[18;3~", {366}}, {"\x1b[Z", {271}}, {"\x1b[1~", {327}}, {"\x1b[4~", {335}},
      {"\x1b[A\x1b[B\x1b[D\x1b[C", {328, 336, 331, 333}}, {"\x1b[5~\x1b[6~", {329, 337}},
      {"\x1b[2~\x1b[3~", {338, 339}}, {"\x1b[127;5u", {127}},
      // Alt letters (lower and upper case), Alt-Backspace as Ctrl-Backspace.
      {"\x1bp", {281}}, {"\x1bL", {294}}, {"\x1bs\x1bx\x1bn", {287, 301, 305}}, {"\x1b\x7f", {127}},
      // Plain bytes.
      {"a1+", {'a', '1', '+'}}, {"\x7f\x08", {8, 8}}, {"\r\n", {13, 13}}, {"\t", {9}},
      {"\x10\x02\x17", {16, 2, 23}},
      // A character of code page 437 typed as UTF-8; one it lacks is dropped.
      {"\xc3\xa9", {0x82}}, {"\xe2\x82\xac", {}},
      // An unknown sequence is skipped whole.
      {"\x1b[200~x", {'x'}}, {"\x1b[99;9;9Xy", {'y'}},
  };
  // clang-format on
  for (const seq_case& c : cases) {
    got.clear();
    EXPECT_FALSE(feed(c.bytes)) << "held after " << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(got, c.codes) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST_F(decoder_fixture, SequenceSplitAcrossReads) {
  EXPECT_TRUE(feed("\x1b["));
  EXPECT_TRUE(feed("21;"));
  EXPECT_FALSE(feed("5~"));
  EXPECT_EQ(got, std::vector<uint16_t>{359});
}

TEST_F(decoder_fixture, LoneEscIsEscAfterTheWait) {
  EXPECT_TRUE(feed("\x1b"));
  EXPECT_TRUE(got.empty());
  d.expire(40, collect, nullptr);
  EXPECT_EQ(got, std::vector<uint16_t>{27});
  EXPECT_FALSE(d.pending());
}

TEST_F(decoder_fixture, EscThenAFunctionKeyIsTheKeyNoTerminalSends) {
  feed("\x1b", 0);
  d.expire(40, collect, nullptr);
  feed("\x1b[21~", 900);  // Esc, then F10 within a second: Ctrl-F10
  feed("\x1b", 2000);
  d.expire(2040, collect, nullptr);
  feed("\x1bOQ", 2500);  // Esc, F2: Alt-F2
  feed("\x1b", 3000);
  d.expire(3040, collect, nullptr);
  feed("\x1b[21~", 9000);      // too late: plain F10
  feed("\x1b\x1b[21~", 9100);  // Esc and F10 in one read
  EXPECT_EQ(got, (std::vector<uint16_t>{27, 359, 27, 361, 27, 324, 359}));
}

// Esc acts at once; a letter typed within the second after it is Alt and
// that letter, as with the function keys, at a person's pace.
TEST_F(decoder_fixture, EscThenALetterAtAPersonsPace) {
  struct Case {
    int64_t gap_ms;  // from the Esc to the key
    const char* keys;
    std::vector<uint16_t> codes;
  };
  // clang-format off
  const Case cases[] = {
      {50, "l", {27, 294}},           {400, "X", {27, 301}},     {1000, "p", {27, 281}},
      {1001, "l", {27, 'l'}},         {50, "1", {27, '1'}},      {50, "ab", {27, 286, 'b'}},
      {50, " ", {27, ' '}},           {50, "\x1bOP", {27, 315 + 0x2D}},
  };
  // clang-format on
  int64_t t = 0;
  for (const Case& c : cases) {
    got.clear();
    t += 10000;
    feed("\x1b", t);
    d.expire(t + 40, collect, nullptr);
    feed(c.keys, t + c.gap_ms);
    if (d.pending()) d.expire(t + c.gap_ms + 40, collect, nullptr);
    EXPECT_EQ(got, c.codes) << c.gap_ms << " ms, " << testing::PrintToString(std::string(c.keys));
  }
}

TEST_F(decoder_fixture, TerminfoEntriesComeFirst) {
  term_key_decoder t;
  t.add("\x1b[11~", 316);  // a terminal whose F1 sequence means F2 here
  term_keys_add_xterm(t);
  got.clear();
  const std::string s = "\x1b[11~";
  t.feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), 0, collect, nullptr);
  EXPECT_EQ(got, std::vector<uint16_t>{316});
}

}  // namespace
