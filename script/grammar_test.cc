#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "log/kvlogint.h"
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

// The handset answers every request by echoing its code; the request's
// first seven bytes are noted.
std::optional<fake_handset::answer> echo_link(const fake_handset::sent& req) {
  std::string s = "tx";
  for (size_t i = 0; i < req.packet.size() && i < 7; ++i) s += " " + n(req.packet[i]);
  note(s);
  fake_handset::bytes rsp(req.response_length, 0);
  if (!rsp.empty() && !req.packet.empty()) rsp[0] = req.packet[0];
  return fake_handset::answer{kStatusReceived, rsp};
}

class Grammar : public ::testing::Test {
 protected:
  void SetUp() override {
    script_test::reset();
    calls.clear();
    script_test::handset().respond = echo_link;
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
  // clang-format off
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
      {"dial \"5551212\" v", {"tx 53 7 53 53 53 49 50"}, {"DIAL DONE"}},
      {"dial \"5551212\" mute", {}, {kSyntax}},
      {"key one", {"tx 32 0 49"}, {"KEY DONE"}},
      {"KEY_HOLD dec_d", {"tx 32 1 107"}, {"KEY DONE"}},
      {"key \"one\"", {}, {kSyntax}},
      {"multi_addr", {}, {"Sending messages to mobile address: 255"}},
      {"multi_addr 5", {}, {"Sending messages to mobile address: 005"}},
      {"cdata 1 2 3 4 5 6", {"tx 46 20 0 1 2 3 4"}, {"CDATA: OK"}},
      {"cdata 1 2 3 4 5", {}, {kSyntax}},
      {"parm_set -1 0", {"tx 36 255 255 0 0 0 0"}, {"PARM_SET: OK  1/06/80 00:00:00"}},
      {"spc \"123456\"", {"tx 65 49 50 51 52 53 54"},
       {"Sent the incorrect SPC - SP is still locked", "Comm with phone will be timed out for 10 secs"}},
      {"help xyz", {}, {"No help on THAT topic!"}},
      {"xyz", {}, {kSyntax}},
      {"}", {}, {kSyntax}},
      {"inp nv_byte 5", {}, {"Can't do that kind of inp."}},
      {"outp voc 5 1", {}, {"Can't do that kind of outp"}},
      {"mode reset", {"tx 41 2 0"}, {"Successful mode change"}},
      {"sleep on", {"tx 61 1"}, {"Sleep Request Successful"}},
      {"logmask 5", {}, {"Changing logmask to : 00000005"}},
      {"logging on", {}, {"Turning logging ON"}},
  };
  // clang-format on
  for (const auto& r : rows) check(r);
}

// LOGMASK and LOGGING reach the log capture: the mask is kept, a wrong
// word is a warning (colour 4).
TEST_F(Grammar, LogmaskAndLoggingReachTheLogCapture) {
  script_test::reset();
  const uint32_t saved = log_mask_g;
  script_test::shown().clear();
  run_line("logmask 0x12");
  EXPECT_EQ(log_mask_g, 0x12u);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0], "Changing logmask to : 00000012");
  script_test::shown().clear();
  run_line("logging maybe");
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0], "LOGGING: Usage LOGGING ON|OFF");
  EXPECT_EQ(script_test::shown()[0].attr, 12);
  log_mask_g = saved;
}

// The commands whose modules are built in reach their own action: each asks
// the handset (which is silent here) or shows its own result, never the
// missing-module line.
TEST_F(Grammar, EveryBuiltInCommandRunsItsAction) {
  // clang-format off
  const char* lines[] = {
      "mode offline-a", "hs_lock l",       "dial_end",    "ser_reset",   "ser_report", "dipsw 1",
      "carrier on",     "load-synth 300",  "set-attn 2",  "rxmute on",   "txmute off", "st on",
      "saton 6000",     "satoff",          "dtmf \"1\"",  "comp on",     "rssi",       "rcvs1",
      "wsts",           "err_get",         "err_clr 1",   "pcm_lb on",   "pkt_lb off", "parm_get all",
      "get_screen",     "seq_nums",        "sleep off",   "timestamp",   "phone_state", "pilot_sets",
      "to_data_mode",
  };
  // clang-format on
  script_test::reset();
  for (const char* l : lines) {
    script_test::shown().clear();
    script_test::handset().requests.clear();
    run_line(l);
    EXPECT_EQ(script_test::handset().requests.size(), 1u) << l;
    for (const auto& t : texts()) EXPECT_EQ(t.find("is not available yet"), std::string::npos) << l;
  }
}

// Argument blocks reach NV_WRITE whole and in order: the request carries
// them (the first seven bytes are noted: code, item, data; data bytes an
// item does not write keep what the buffer held).
TEST_F(Grammar, ArgumentBlocks) {
  // clang-format off
  const row rows[] = {
      {"nv_read ACCOLC", {"tx 38 37 0 0 0 0 0"}, {"Unexpected nv_item in response: 0000"}},
      {"nv_read ACCOLC 3", {"tx 38 37 0 3 0 0 0"}, {"Unexpected nv_item in response: 0000"}},
      {"nv_write ACCOLC {}", {}, {"Too few arguments, please try again"}},
      {"nv_write ACCOLC { 2, 0x0A, 3 }", {"tx 39 37 0 2 10 3 0"}, {"Unexpected nv_item in response: 0000"}},
      {"nv_write ACCOLC { 1, \"ab\", 0x10 }", {}, {"Wrong parameter type.", "Parameters incorrect in command"}},
      {"nv_write LOCK_CODE { \"0042\" }", {"tx 39 82 0 48 48 52 50"}, {"Unexpected nv_item in response: 0000"}},
      {"nv_write SCM { , 5 }", {"tx 39 4 0 5 48 52 50"}, {"Unexpected nv_item in response: 0000"}},
      {"nv_write SCM { 5, }", {}, {kSyntax}},
      {"nv_write SCM { mute }", {}, {kSyntax}},
      {"nv_write SCM { 1 } x", {"tx 39 4 0 1 48 52 50"}, {"Unexpected nv_item in response: 0000", kSyntax}},
  };
  // clang-format on
  for (const auto& r : rows) check(r);
}

TEST_F(Grammar, MoreThanFortyArgumentsKeepTheFirstForty) {
  // The typed line holds 73 characters; a script line can be longer.
  std::string line = "nv_write ACCOLC {";
  for (int i = 0; i < 45; ++i) line += (i ? "," : "") + std::to_string(i % 10);
  line += "}";
  memset(pbuf, 0, sizeof pbuf);
  snprintf(pbuf, sizeof pbuf, "%s", line.c_str());
  lex_reset();
  yyparse();
  // Forty are kept, five are refused, and NV_WRITE is given the forty.
  std::vector<std::string> want(5, "Out of argument queue elements");
  want.push_back("Too many arguments, please try again");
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
  script_test::handset().respond = [](const fake_handset::sent&) {
    return std::optional<fake_handset::answer>({kStatusReceived, {0x18}});
  };
  const char* pieces[] = {"peek",    "poke",    "byte",     "nv_word",    "voc",     "1000:0000",
                          "12345:1", "0x",      "-",        "+",          "017",     "99999999999",
                          "\"",      "\"str\"", "{",        "}",          ",",       ";",
                          "print",   "help",    "nv_write", "ACCOLC",     "esn",     "key",
                          "one",     "dial",    "v",        "multi_addr", "cdata",   "1",
                          "\x1A",    "\t",      " ",        "\r",         "\xff",    "inp",
                          "outp",    "word",    "mute",     "run",        "closelog"};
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
