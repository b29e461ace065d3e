#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "script/arg_queue.h"
#include "script/parse_tables.h"
#include "script/script_test_util.h"

namespace {

using script_test::run_line;
using script_test::texts;

// What the actions were called with, in order.
std::vector<std::string> calls;
void note(const std::string& s) { calls.push_back(s); }
std::string n(uint32_t v) { return std::to_string(v); }

std::string args_of(q_type* q) {
  std::string s;
  for (int i = 0; arg_at(q, i) != nullptr; ++i) {
    const arg_type* a = arg_at(q, i);
    s += a->kind == kTokNumber ? n(static_cast<uint32_t>(a->value)) : std::string("'") + arg_text(a) + "'";
    s += ";";
  }
  return s;
}

// The link answers every request by echoing its code; the request's first
// seven bytes are noted.
uint16_t echo_link(uint8_t* req, uint8_t* rsp, uint16_t req_len, uint16_t) {
  std::string s = "tx";
  for (int i = 0; i < req_len && i < 7; ++i) s += " " + n(req[kPktOffset + i]);
  note(s);
  rsp[kPktOffset] = req[kPktOffset];
  return 3;
}

class Grammar : public ::testing::Test {
 protected:
  void SetUp() override {
    script_test::reset();
    calls.clear();
    act_exchange = echo_link;
    act_ext.nv_read = [](int item, uint32_t num) { note("nv_read " + n(item) + " " + n(num)); };
    act_ext.nv_write = [](int item, q_type* q) { note("nv_write " + n(item) + " " + args_of(q)); };
    act_ext.key = [](uint32_t code, uint32_t hold) { note("key " + n(code) + " " + n(hold)); };
    act_ext.dial = [](const char* d, uint32_t o) { note(std::string("dial ") + d + " " + n(o)); };
    act_ext.multi_addr = [](uint32_t a) { note("multi_addr " + n(a)); };
    act_ext.multi_addr_get = [] { note("multi_addr_get"); };
    act_ext.cdata = [](const uint32_t* b) {
      std::string s = "cdata";
      for (int i = 0; i < 6; ++i) s += " " + n(b[i]);
      note(s);
    };
    act_ext.parm_set = [](uint32_t id, uint32_t v) { note("parm_set " + n(id) + " " + n(v)); };
    act_ext.spc = [](const char* d) { note(std::string("spc ") + d); };
  }
};

struct row {
  const char* line;
  std::vector<std::string> calls;  // actions, in order
  std::vector<std::string> shown;  // window lines, in order
};

void check(const row& r) {
  script_test::shown().clear();
  calls.clear();
  run_line(r.line);
  EXPECT_EQ(calls, r.calls) << "line: " << r.line;
  EXPECT_EQ(texts(), r.shown) << "line: " << r.line;
  EXPECT_EQ(q_cnt(&argfree_q), kArgCount) << "line: " << r.line;
  EXPECT_EQ(q_cnt(&arg_q), 0) << "line: " << r.line;
}

const char* kSyntax = "syntax error  command line";

TEST_F(Grammar, LinesAndTheirActions) {
  const row rows[] = {
      {"", {}, {}},
      {"   ; a comment", {}, {}},
      {"print hello", {}, {"hello"}},
      {"print \"Hello World\"", {}, {"Hello World"}},
      {"print mute", {}, {kSyntax}},
      {"print muted", {}, {"muted"}},
      {"print hello there", {}, {"hello", kSyntax}},
      {"print abc;x", {}, {"abc", kSyntax}},
      {"peek voc 0000:1234", {"tx 13 52 18"}, {"0000"}},
      {"peek byte 1000:0000", {}, {kSyntax}},
      {"peek byte 1000:0000 2", {"tx 2 0 0 0 16 2 0"}, {}},
      {"peek byte 1000:0000 100", {"tx 2 0 0 0 16 16 0"}, {}},
      {"poke nv_word 0000:0010 0x1234",
       {"tx 18 16 0 2 18 52 0"},
       {"Successful poke"}},
      {"nv_read 0", {}, {kSyntax}},
      {"dial 5551212 v", {}, {kSyntax}},
      {"dial \"5551212\" v", {"dial 5551212 5"}, {}},
      {"dial \"5551212\" mute", {}, {kSyntax}},
      {"key one", {"key 49 0"}, {}},
      {"KEY_HOLD dec_d", {"key 107 1"}, {}},
      {"key \"one\"", {}, {kSyntax}},
      {"multi_addr", {"multi_addr_get"}, {}},
      {"multi_addr 5", {"multi_addr 5"}, {}},
      {"cdata 1 2 3 4 5 6", {"cdata 1 2 3 4 5 6"}, {}},
      {"cdata 1 2 3 4 5", {}, {kSyntax}},
      {"parm_set -1 0", {"parm_set 4294967295 0"}, {}},
      {"spc \"123456\"", {"spc 123456"}, {}},
      {"help xyz", {}, {"No help on THAT topic!"}},
      {"xyz", {}, {kSyntax}},
      {"}", {}, {kSyntax}},
      {"inp nv_byte 5", {}, {"Can't do that kind of inp."}},
      {"outp voc 5 1", {}, {"Can't do that kind of outp"}},
      {"mode reset", {}, {"MODE is not available yet"}},
      {"sleep on", {}, {"SLEEP is not available yet"}},
  };
  for (const auto& r : rows) check(r);
}

TEST_F(Grammar, EveryCommandOfAMissingModuleSaysSoOnce) {
  const char* lines[] = {
      "mode offline-a", "hs_lock l",       "dial_end",    "ser_reset",   "ser_report", "dipsw 1",
      "carrier on",     "load-synth 300",  "set-attn 2",  "rxmute on",   "txmute off", "st on",
      "saton 6000",     "satoff",          "dtmf \"1\"",  "comp on",     "rssi",       "rcvs1",
      "wsts",           "terminate",       "err_get",     "err_clr 1",   "pcm_lb on",  "pkt_lb off",
      "parm_get all",   "multi_addr_search", "get_screen", "seq_nums",   "sleep off",
      "timestamp",       "phone_state", "pilot_sets",  "to_data_mode",
  };
  script_test::reset();
  for (const char* l : lines) {
    script_test::shown().clear();
    run_line(l);
    ASSERT_EQ(texts().size(), 1u) << l;
    EXPECT_NE(texts()[0].find("is not available yet"), std::string::npos) << l;
    EXPECT_EQ(script_test::shown()[0].attr, 12) << l;
  }
}

TEST_F(Grammar, ArgumentBlocks) {
  if (kw_nv_count() == 0) GTEST_SKIP() << "NV catalogue not linked";
  std::string item = kw_nv_name(0);
  const std::string idx = "0";
  const row rows[] = {
      {"nv_read ITEM", {"nv_read 0 0"}, {}},
      {"nv_read ITEM 3", {"nv_read 0 3"}, {}},
      {"nv_write ITEM {}", {"nv_write 0 "}, {}},
      {"nv_write ITEM { 1, \"ab\", 0x10 }", {"nv_write 0 1;'ab';16;"}, {}},
      {"nv_write ITEM { , 5 }", {"nv_write 0 5;"}, {}},
      {"nv_write ITEM { 5, }", {}, {kSyntax}},
      {"nv_write ITEM { mute }", {}, {kSyntax}},
      {"nv_write ITEM { 1 } x", {"nv_write 0 1;"}, {kSyntax}},
  };
  for (const auto& r : rows) {
    std::string line = r.line;
    line.replace(line.find("ITEM"), 4, item);
    check({line.c_str(), r.calls, r.shown});
  }
}

TEST_F(Grammar, MoreThanFortyArgumentsKeepTheFirstForty) {
  if (kw_nv_count() == 0) GTEST_SKIP() << "NV catalogue not linked";
  // The typed line holds 73 characters; a script line can be longer.
  std::string line = std::string("nv_write ") + kw_nv_name(0) + " {";
  for (int i = 0; i < 45; ++i) line += (i ? "," : "") + std::to_string(i % 10);
  line += "}";
  memset(pbuf, 0, sizeof pbuf);
  snprintf(pbuf, sizeof pbuf, "%s", line.c_str());
  lex_reset();
  yyparse();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::count(calls[0].begin(), calls[0].end(), ';'), 40);
  std::vector<std::string> want(5, "Out of argument queue elements");
  EXPECT_EQ(texts(), want);
  EXPECT_EQ(q_cnt(&argfree_q), kArgCount);
}

TEST_F(Grammar, ActionRunsBeforeTheLineEndIsRead) {
  // The PRINT runs when its string is read: the window shows it before the
  // bad rest of the line is reported.
  run_line("print first \"second");
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", kSyntax}));
}

}  // namespace

namespace {

// Random lines built from pieces of the language and stray bytes: every line
// ends (no crash, no read outside pbuf under the sanitizers) and gives every
// argument element back.
TEST(GrammarRobustness, RandomLinesEndCleanly) {
  script_test::reset();
  act_exchange = [](uint8_t*, uint8_t* rsp, uint16_t, uint16_t) -> uint16_t {
    rsp[kPktOffset] = 0x18;
    return 3;
  };
  act_ext.nv_write = [](int, q_type*) {};
  act_ext.nv_read = [](int, uint32_t) {};
  const char* pieces[] = {"peek", "poke", "byte", "nv_word", "voc", "1000:0000", "12345:1", "0x",
                          "-", "+", "017", "99999999999", "\"", "\"str\"", "{", "}", ",", ";",
                          "print", "help", "nv_write", "ACCOLC", "esn", "key", "one", "dial", "v",
                          "multi_addr", "cdata", "1", "\x1A", "\t", " ", "\r", "\xff", "inp", "outp",
                          "word", "mute", "run", "closelog"};
  uint32_t seed = 12345;
  auto rnd = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int n = 0; n < 5000; ++n) {
    std::string line;
    const int parts = static_cast<int>(rnd() % 12);
    for (int i = 0; i < parts; ++i) {
      line += pieces[rnd() % (sizeof pieces / sizeof pieces[0])];
      if (rnd() % 3) line += ' ';
    }
    if (line.find("run") != std::string::npos) continue;  // no files here
    memset(pbuf, 0, sizeof pbuf);
    snprintf(pbuf, sizeof pbuf, "%s", line.c_str());
    lex_reset();
    input_type = kInputCmdLine;
    yyparse();
    ASSERT_EQ(q_cnt(&argfree_q), kArgCount) << line;
    ASSERT_LT(p, kPbufSize) << line;
  }
}

}  // namespace
