/*
 * Checks how command text becomes tokens and how names are found in the tables. Input reaches the
 * lexer through the global pbuf, so a lexing case fills pbuf, calls lex_reset, and then reads
 * yylval after a yylex call before the next one can change it. Whole lines are compared with
 * expected token lists, while separate cases cover address parsing, the end of the buffer, and the
 * numbering and lookup of commands and keywords.
 */
#include "script/parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "script/parse_tables.h"
#include "script/script_test_util.h"

namespace {

// One token as the parser sees it: code and value (strings by their text).
struct tok {
  int code;
  std::string text;  // STRING tokens
  uint32_t value;    // other tokens
  // Compares all three fields, so the builders below must fill the field a token does not use with
  // the same empty text or 0 that lex_line stores.
  bool operator==(const tok&) const = default;
};

// Strings print as code and quoted text, others as code:value; the number 16 gives "258:16".
std::string describe(const std::vector<tok>& ts) {
  std::string s;
  for (const auto& t : ts) {
    s += std::to_string(t.code) +
         (t.code == kTokString ? "'" + t.text + "'" : ":" + std::to_string(t.value)) + " ";
  }
  return s;
}

// Tokens of a line up to and including the first line end.
std::vector<tok> lex_line(const char* line) {
  script_test::reset();
  memset(pbuf, 0, sizeof pbuf);
  snprintf(pbuf, sizeof pbuf, "%s", line);
  lex_reset();
  std::vector<tok> out;
  // The bound ends the loop even if the lexer never reports a line end; a row's token list must
  // therefore fit in 64 entries.
  for (int guard = 0; guard < 64; ++guard) {
    const int c = yylex();
    if (c == kTokString) {
      out.push_back({c, lex_text(yylval), 0});
    } else {
      out.push_back({c, "", static_cast<uint32_t>(yylval)});
    }
    // End of file must stop the loop too, since a line that starts with 0x1A yields no line end.
    if (c == kTokLineEnd || c == kTokEndOfFile) break;
  }
  return out;
}

tok S(const char* t) { return {kTokString, t, 0}; }
tok N(uint32_t v) { return {kTokNumber, "", v}; }
tok A(uint32_t v) { return {kTokAddress, "", v}; }
tok K(int code, uint32_t v) { return {code, "", v}; }
// Going through unsigned char keeps '\xff' at 255; where char is signed it would otherwise become
// -1.
tok C(char c) { return {static_cast<unsigned char>(c), "", 0}; }
// The value of a command token is its row in cmd_tab. The name must exist there, because a lookup
// result of -1 would index before the table.
tok Cmd(const char* name) {
  return {cmd_tab[lookup_cmd(name)].token, "", static_cast<uint32_t>(lookup_cmd(name))};
}
const tok End{kTokLineEnd, "", 0};

// Rows pin down the close calls. "017" is octal 15, while "09" splits into 0 and 9 because 9 is no
// octal digit. 4294967296 is held at 0xFFFFFFFF, and -0x10 wraps to 0xFFFFFFF0. A semicolon
// touching a word is a token, but after a blank it starts a comment. An unquoted c:\dir\file is
// taken whole as address 000C:0000, so such a path needs quotes.
TEST(Lexer, TokensOfLines) {
  struct row {
    const char* line;
    std::vector<tok> want;
  };
  // Values of single characters are whatever the last token left; compare
  // them as 0 by clearing below.
  // clang-format off
  const row rows[] = {
      {"PEEK BYTE 1000:0000 16", {Cmd("PEEK"), K(kTokPkType, 0), A(0x10000000), N(16), End}},
      {"1000:0010", {A(0x10000010), End}},
      {"12345:1", {N(12345), C(':'), N(1), End}},
      {"0x1F 017 -1 +7 0", {N(31), N(15), N(0xFFFFFFFF), N(7), N(0), End}},
      {"4294967295 4294967296 99999999999999999999", {N(0xFFFFFFFF), N(0xFFFFFFFF), N(0xFFFFFFFF), End}},
      {"-0x10", {N(0xFFFFFFF0), End}},
      {"- x", {N(0), S("x"), End}},
      {"09", {N(0), N(9), End}},
      {"PRINT abc;x", {Cmd("PRINT"), S("abc"), C(';'), S("x"), End}},
      {"PRINT abc ;x", {Cmd("PRINT"), S("abc"), End}},
      {"PRINT \"Hello there\" x", {Cmd("PRINT"), S("Hello there"), S("x"), End}},
      {"PRINT \"no end", {Cmd("PRINT"), S("no end"), End}},
      {"PRINT \"\"", {Cmd("PRINT"), S(""), End}},
      {"key one", {Cmd("KEY"), K(kTokKeyName, 49), End}},
      {"KEY DEC_D", {Cmd("KEY"), K(kTokKeyName, 107), End}},
      {"KEY pwr_on release", {Cmd("KEY"), K(kTokKeyName, 109), K(kTokKeyName, 255), End}},
      {"mute muted", {K(kTokKeyName, 86), S("muted"), End}},
      {"END", {K(kTokKeyName, 81), End}},
      {"norm spkr TEST1", {K(kTokMuteName, 0), K(kTokMuteName, 2), K(kTokTestName, 0), End}},
      {"offline-a RESET", {K(kTokModeName, 0), K(kTokModeName, 2), End}},
      {"v96 lb13 L u", {K(kTokSrvOpt, 1), K(kTokSrvOpt, 9), K(kTokLockCmd, 0), K(kTokLockCmd, 1), End}},
      {"mux2 ALL", {K(kTokParmGroup, 4), K(kTokParmGroup, 5), End}},
      {"HDLC", {S("HDLC"), End}},
      {"nv_dword voc", {K(kTokPkType, 5), K(kTokPkType, 6), End}},
      {"c:\\dir\\file", {A(0x000C0000), End}},
      {"\"c:\\dir\\file\"", {S("c:\\dir\\file"), End}},
      {"file.scr{", {S("file.scr"), C('{'), End}},
      {"{ 1, \"a\" }", {C('{'), N(1), C(','), S("a"), C('}'), End}},
      {"load-synth set-attn", {Cmd("LOAD-SYNTH"), Cmd("SET-ATTN"), End}},
      {"\t  ; only a comment", {End}},
      {"\x1A PRINT x", {{kTokEndOfFile, "", 0}}},
      {"PRINT x\n", {Cmd("PRINT"), S("x"), End}},
      {"PRINT\x1A", {Cmd("PRINT"), C('\x1A'), End}},
      {"\x01\xff", {C('\x01'), C('\xff'), End}},
  };
  // clang-format on
  for (const auto& r : rows) {
    auto got = lex_line(r.line);
    for (auto& t : got) {
      if (t.code < 256 && t.code != kTokLineEnd) t.value = 0;
      if (t.code == kTokLineEnd || t.code == kTokEndOfFile) t.value = 0;
    }
    EXPECT_EQ(got, r.want) << "line: " << r.line << "\n got: " << describe(got);
  }
}

// The segment fills the high 16 bits and the offset the low 16, both read as hex: "F:" gives
// 0x000F0000. A missing part counts as 0, a missing colon or a fifth digit is refused, and
// "abcd:12xy" stops at the x with offset 0x12.
TEST(Lexer, AddressCheck) {
  struct row {
    const char* text;
    bool ok;
    uint32_t value;
  };
  // clang-format off
  const row rows[] = {
      {"1000:0010", true, 0x10000010}, {"F:", true, 0x000F0000},   {"ffff:ffff", true, 0xFFFFFFFF},
      {"12345:1", false, 0},           {"1:12345", false, 0},      {"1000", false, 0},
      {":10", true, 0x00000010},       {"abcd:12xy", true, 0xABCD0012},
  };
  // clang-format on
  for (const auto& r : rows) {
    uint32_t v = 0;
    EXPECT_EQ(addr_check(r.text, &v), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.text;
    }
  }
}

TEST(Lexer, LexingNeverLeavesTheLineBuffer) {
  // A word that fills the buffer up to its last byte, and a string without
  // an end: the position stays inside pbuf and the line ends.
  script_test::reset();
  memset(pbuf, 'a', kPbufSize - 1);
  pbuf[kPbufSize - 1] = 0;
  lex_reset();
  EXPECT_EQ(yylex(), kTokString);
  EXPECT_EQ(yylex(), kTokLineEnd);
  EXPECT_LT(p, kPbufSize);
  memset(pbuf, 0, sizeof pbuf);
  pbuf[0] = '"';
  // Fills indexes 1 to kPbufSize - 2, so the zero at kPbufSize - 1 is all that ends the unclosed
  // string.
  memset(pbuf + 1, 'b', kPbufSize - 2);
  lex_reset();
  EXPECT_EQ(yylex(), kTokString);
  EXPECT_EQ(yylex(), kTokLineEnd);
  EXPECT_LT(p, kPbufSize);
}

TEST(Tables, CommandsAndTokens) {
  EXPECT_EQ(kCmdCount, 58u);
  std::set<int> tokens;
  for (const auto& c : cmd_tab) tokens.insert(c.token);
  // The set drops duplicates, so 58 entries mean 58 distinct codes. With 270 as the lowest and 327
  // as the highest, 327 - 270 + 1 = 58 also rules out gaps.
  EXPECT_EQ(tokens.size(), 58u);
  EXPECT_EQ(*tokens.begin(), kTokFirstCmd);
  EXPECT_EQ(*tokens.rbegin(), kTokLastCmd);
  EXPECT_EQ(lookup_cmd("pause"), 0);
  EXPECT_EQ(lookup_cmd("to_data_mode"), 57);
  EXPECT_EQ(lookup_cmd("PAUSEX"), -1);
  EXPECT_EQ(lookup_cmd_tok(312), lookup_cmd("DIAL_END"));
  EXPECT_EQ(lookup_cmd_tok(328), -1);
  EXPECT_EQ(lookup_kwd("dec_star", kw_key), lookup_kwd("DEC_STAR", kw_key));
  EXPECT_EQ(kw_key[static_cast<size_t>(lookup_kwd("RSSI_KEY", kw_key))].value, 123);
  EXPECT_EQ(lookup_kwd("DEC_C", kw_key), -1);  // code 108 has no name
}

TEST(Tables, NvItemsAreKeywords) {
  if (kw_nv_count() == 0) GTEST_SKIP() << "NV catalogue not linked";
  const char* first = kw_nv_name(0);
  script_test::reset();
  memset(pbuf, 0, sizeof pbuf);
  snprintf(pbuf, sizeof pbuf, "%s", first);
  // Lower case makes the match depend on the case-blind lookup.
  for (char* c = pbuf; *c; ++c) *c = static_cast<char>(tolower(*c));
  lex_reset();
  // A name that is also a command or an earlier keyword keeps that meaning.
  const int code = yylex();
  if (lookup_cmd(first) < 0 && lookup_kwd(first, kw_key) < 0) {
    EXPECT_EQ(code, kTokNvItem);
    EXPECT_EQ(yylval, 0);
  }
}

}  // namespace
