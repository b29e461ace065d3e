/*
 * Checks the packets, result lines, failure lines and waits of the script commands. The builder
 * and format tests call the functions directly, reading act_req_buf or passing in hand-made
 * packets. The failure test runs whole command lines against a test handset whose answers are set
 * beforehand, then compares the lines shown. The wait tests run commands inside a main task that
 * is started by a signal and driven by counted ticks, with a second task that plays the keyboard.
 */
#include "script/act_all.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/kv.h"
#include "core/vek_test.h"
#include "log/kvlogint.h"
#include "script/parse_tables.h"
#include "script/script_test_util.h"

namespace {

using script_test::texts;

// Copies from the shared request buffer, so it shows whatever the last builder wrote and must be
// called before another one runs.
std::vector<uint8_t> request_bytes(uint16_t len) {
  return {act_req_buf + kPktOffset, act_req_buf + kPktOffset + len};
}

// Many rows pass more than the packet can hold, to pin down the cutting: a port of 0x12345 goes
// out as 45 23, and a count of 0xFFFFFFFF as 32 bytes.
TEST(ActBuild, RequestsOnTheWire) {
  struct row {
    const char* name;
    // Each row wraps its builder call in a lambda, because the builders take different arguments.
    std::function<uint8_t(act_lengths*)> build;
    std::vector<uint8_t> request;
    uint16_t response_length;
  };
  // clang-format off
  const row rows[] = {
      {"peek byte asks for at most 16", [](act_lengths* l) { return peek_build(kPkByte, 0x10000020, 100, l); },
       {2, 0x20, 0x00, 0x00, 0x10, 16, 0}, 23},
      {"peek word", [](act_lengths* l) { return peek_build(kPkWord, 0x12345678, 3, l); },
       {3, 0x78, 0x56, 0x34, 0x12, 3, 0}, 23},
      {"peek dword at most 4", [](act_lengths* l) { return peek_build(kPkDword, 0, 9, l); },
       {4, 0, 0, 0, 0, 4, 0}, 23},
      {"peek nv_word 20 asks for 32 bytes", [](act_lengths* l) { return peek_build(kPkNvWord, 0x00000010, 20, l); },
       {17, 0x10, 0x00, 32}, 36},
      {"peek nv_dword", [](act_lengths* l) { return peek_build(kPkNvDword, 0x00010203, 2, l); },
       {17, 0x03, 0x02, 8}, 36},
      {"peek nv_byte with a huge count", [](act_lengths* l) { return peek_build(kPkNvByte, 0, 0xFFFFFFFF, l); },
       {17, 0, 0, 32}, 36},
      {"peek voc", [](act_lengths* l) { return peek_build(kPkVoc, 0x00001234, 0, l); }, {13, 0x34, 0x12}, 19},
      {"poke byte", [](act_lengths* l) { return poke_build(kPkByte, 0x10000000, 0x1AB, l); },
       {5, 0, 0, 0, 0x10, 1, 0xAB}, 10},
      {"poke word", [](act_lengths* l) { return poke_build(kPkWord, 0x00020001, 0xBEEF, l); },
       {6, 1, 0, 2, 0, 1, 0xEF, 0xBE}, 10},
      {"poke dword", [](act_lengths* l) { return poke_build(kPkDword, 0, 0x11223344, l); },
       {7, 0, 0, 0, 0, 1, 0x44, 0x33, 0x22, 0x11}, 14},
      {"poke nv_word is high byte first", [](act_lengths* l) { return poke_build(kPkNvWord, 0x10, 0x1234, l); },
       {18, 0x10, 0, 2, 0x12, 0x34}, 36},
      {"poke nv_dword is low byte first", [](act_lengths* l) { return poke_build(kPkNvDword, 0x10, 0x11223344, l); },
       {18, 0x10, 0, 4, 0x44, 0x33, 0x22, 0x11}, 36},
      {"poke voc", [](act_lengths* l) { return poke_build(kPkVoc, 0x00000102, 0xA0B0C, l); },
       {14, 2, 1, 0x0C, 0x0B}, 5},
      {"inp byte", [](act_lengths* l) { return inp_build(kPkByte, 0x12345, l); }, {10, 0x45, 0x23}, 4},
      {"inp word", [](act_lengths* l) { return inp_build(kPkWord, 0x300, l); }, {11, 0, 3}, 5},
      {"outp byte", [](act_lengths* l) { return outp_build(kPkByte, 0x2F8, 0x1FF, l); }, {8, 0xF8, 2, 0xFF}, 4},
      {"outp word", [](act_lengths* l) { return outp_build(kPkWord, 0x2F8, 0xABCD, l); },
       {9, 0xF8, 2, 0xCD, 0xAB}, 5},
  };
  // clang-format on
  for (const auto& r : rows) {
    act_lengths len{};
    const uint8_t code = r.build(&len);
    // The first expected byte doubles as the expected return value, since the builders return the
    // code they wrote.
    EXPECT_EQ(code, r.request[0]) << r.name;
    EXPECT_EQ(len.response, r.response_length) << r.name;
    // Bytes past those named are the buffer's old contents: compare the named ones.
    EXPECT_EQ(request_bytes(static_cast<uint16_t>(r.request.size())), r.request) << r.name;
  }
  act_lengths len{};
  // The port builders serve bytes and words only; NV and double word types must come back as the
  // not-served code.
  EXPECT_EQ(inp_build(kPkNvByte, 5, &len), kCodeNotServed);
  EXPECT_EQ(outp_build(kPkDword, 5, 1, &len), kCodeNotServed);
}

// Covers the lengths sent, which the byte comparison above cannot see where a request is longer
// than its named fields, such as the 36 bytes of an NV poke.
TEST(ActBuild, RequestLengths) {
  act_lengths len{};
  struct row {
    int type;
    uint16_t peek_len, poke_len;
  };
  // clang-format off
  const row rows[] = {{kPkByte, 7, 10},  {kPkWord, 7, 10},     {kPkDword, 7, 14}, {kPkNvByte, 4, 36},
                      {kPkNvWord, 4, 36}, {kPkNvDword, 4, 36}, {kPkVoc, 3, 5}};
  // clang-format on
  for (const auto& r : rows) {
    peek_build(r.type, 0, 1, &len);
    EXPECT_EQ(len.request, r.peek_len) << r.type;
    poke_build(r.type, 0, 1, &len);
    EXPECT_EQ(len.request, r.poke_len) << r.type;
    // A poke's answer has the length of its request, so one column serves both checks.
    EXPECT_EQ(len.response, r.poke_len) << r.type;
  }
}

TEST(ActPeek, ResultLines) {
  uint8_t r[40] = {};
  // Data starts at byte 7, after the code, address and count. The values rise by one, so a wrong
  // offset or byte order shows up in the text.
  for (int i = 0; i < 32; ++i) r[7 + i] = static_cast<uint8_t>(0xA0 + i);
  char out[160];
  struct row {
    int type;
    uint16_t count;  // bytes 5-6 (memory) or byte 3 (NV)
    const char* want;
  };
  const row rows[] = {
      {kPkByte, 3, "A0 A1 A2 "},
      {kPkWord, 2, "A1A0 A3A2 "},
      {kPkDword, 1, "A3A2A1A0 "},
      {kPkByte, 40000, "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF "},  // at most 16
      {kPkDword, 9, "A3A2A1A0 A7A6A5A4 ABAAA9A8 AFAEADAC "},
  };
  for (const auto& w : rows) {
    // The count is stored low byte first: 40000 is 0x9C40, so 0x40 goes in byte 5 and 0x9C in byte
    // 6.
    r[5] = static_cast<uint8_t>(w.count);
    r[6] = static_cast<uint8_t>(w.count >> 8);
    peek_format(w.type, LeView(r, sizeof r), out, sizeof out);
    EXPECT_STREQ(out, w.want) << w.type << " " << w.count;
  }
  // Byte 3 says five data bytes, an odd number on purpose: as words two are shown, as a double
  // word one, and the bytes left over are dropped.
  uint8_t nv[40] = {17, 0, 0, 5, 0x01, 0x02, 0x03, 0x04, 0x05};
  peek_format(kPkNvByte, LeView(nv, sizeof nv), out, sizeof out);
  EXPECT_STREQ(out, "01 02 03 04 05 ");
  peek_format(kPkNvWord, LeView(nv, sizeof nv), out, sizeof out);
  EXPECT_STREQ(out, "0201 0403 ");
  peek_format(kPkNvDword, LeView(nv, sizeof nv), out, sizeof out);
  EXPECT_STREQ(out, "04030201 ");
  nv[3] = 200;  // more than the 32 data bytes
  peek_format(kPkNvByte, LeView(nv, sizeof nv), out, sizeof out);
  // 200 is cut to 32 bytes, each shown as two digits and a blank.
  EXPECT_EQ(strlen(out), 32u * 3);
  uint8_t voc[8] = {13, 0, 0, 0x34, 0x12};
  peek_format(kPkVoc, LeView(voc, sizeof voc), out, sizeof out);
  // Unlike the other forms, this one has no trailing blank.
  EXPECT_STREQ(out, "1234");
}

// Runs each command from its text to the lines shown. The rows depend on their order: the time-out
// row follows the answer with code 24, so a stale code would show up as a second line.
TEST(ActFailures, StatusAndRejectionLines) {
  std::vector<uint8_t> full_peek = {2, 0, 0, 0, 0x10, 16, 0};
  // Makes exactly 23 bytes, the full answer length that peek_build asks for: 7 of head and 16 of
  // data.
  for (int i = 0; i < 16; ++i) full_peek.push_back(static_cast<uint8_t>(0xA0 + i));
  struct row {
    const char* line;
    uint16_t status;
    std::vector<uint8_t> response;
    // Results are expected with 11 and failures with 12. The peek lines stand here without the
    // trailing blank that peek_format leaves.
    std::vector<script_test::shown_line> want;
  };
  // clang-format off
  const row rows[] = {
      {"peek byte 1000:0000 1", 3, {2, 0, 0, 0, 0x10, 1, 0, 0x5A}, {{"5A", 11}}},
      {"peek byte 1000:0000 1", 3, {24}, {{"NUVA is not in proper mode (online/offline) for this command.", 12}}},
      // A time-out brought no response code: the byte left from the answer
      // before (24) is not explained as if it had come.
      {"peek byte 1000:0000 1", 5, {}, {{"There was a timeout (no response received)", 12}}},
      {"poke byte 1000:0000 1", 4, {19},
       {{"There was an error (bad crc, bad length, etc)", 12}, {"NUVA cannot recognize this command.", 12}}},
      {"inp word 0x2f8", 3, {66}, {{"Invalid nv_read/write, because SPC code has not been entered correctly", 12}}},
      {"inp word 0x2f8", 3, {11, 0xF8, 2, 0x34, 0x12}, {{"1234", 11}}},
      {"inp byte 0x2f8", 3, {10, 0xF8, 2, 0x7}, {{"07", 11}}},
      {"outp byte 0x2f8 1", 3, {8}, {{"Successful outp", 11}}},
      {"outp byte 0x2f8 1", 3, {99}, {{"Error response from NUVA: 99", 12}}},
      {"outp byte 0x2f8 1", 9, {8}, {{"EEEEK!  Undefined status was given!", 12}, {"Error response from NUVA:  8", 12}}},
      {"poke voc 0000:0001 1", 3, {14}, {{"Successful poke", 11}}},
      // Short answers: only what arrived is read, and what did not is a bad
      // length, never the bytes an earlier answer left in the buffer.
      {"peek byte 1000:0000 16", 3, full_peek, {{"A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF", 11}}},
      {"peek byte 1000:0000 16", 3, {2}, {{"There was an error (bad crc, bad length, etc)", 12}}},
      {"peek byte 1000:0000 16", 3, {2, 0, 0, 0, 0x10, 16, 0, 0xA0}, {{"There was an error (bad crc, bad length, etc)", 12}}},
      {"peek nv_byte 0000:0010 4", 3, {17, 0x10, 0, 4, 1, 2}, {{"There was an error (bad crc, bad length, etc)", 12}}},
      {"peek voc 0000:0001 1", 3, {13, 1, 0, 0x34}, {{"There was an error (bad crc, bad length, etc)", 12}}},
      {"inp byte 0x2f8", 3, {10, 0xF8, 2, 0x7}, {{"07", 11}}},
      {"inp byte 0x2f8", 3, {10, 0xF8, 2}, {{"There was an error (bad crc, bad length, etc)", 12}}},
      {"inp word 0x2f8", 3, {11, 0xF8, 2, 0x34}, {{"There was an error (bad crc, bad length, etc)", 12}}},
      // Status 3 with nothing received has no code to compare.
      {"outp byte 0x2f8 1", 3, {}, {{"There was an error (bad crc, bad length, etc)", 12}}},
  };
  // clang-format on
  script_test::reset();
  // The reset is done once before the loop, not for each row, so bytes from one answer can still
  // lie in the response buffer when the next row runs.
  for (const auto& r : rows) {
    script_test::handset().next(r.response, r.status);
    // Cleared for each row, so that the comparison sees this command's lines alone.
    script_test::shown().clear();
    script_test::run_line(r.line);
    EXPECT_EQ(script_test::shown(), r.want) << r.line;
  }
}

// The main task of these tests runs one job each time it is signalled.
std::function<void()> job;
// Becomes true only after job has returned, so a test that sees it set knows the command is over.
std::atomic<bool> job_done{false};
void main_body(uint32_t) {
  for (;;) {
    vek_wait(0x0100);
    // Cleared before the job runs, so a signal raised during the job stays set and starts another
    // round.
    vek_clr_sigs(vek_self(), 0x0100);
    job();
    job_done = true;
  }
}

TCB_TYP key_tcb;
// Each signal types one 'X' through script_edit_key, which lets a test see whether a key ended a
// pause or reached the command line.
void key_body(uint32_t) {
  for (;;) {
    vek_wait(0x0100);
    vek_clr_sigs(vek_self(), 0x0100);
    script_edit_key('X');
  }
}

// Log fetches during waits reach the handset as get-log-packet requests.
class ActWaits : public ::testing::Test {
 protected:
  // 0x10 is the code of the get-log-packet request, so this counts fetches since the last reset.
  static int log_fetches() { return script_test::handset().count(0x10); }

  void SetUp() override {
    script_test::reset();
    script_test::handset().answer(0x10, {0x10, 0, 0, 0});  // nothing queued: one request per fetch
    // Without this fetch_logs does nothing and the fetch counts would stay at zero.
    log_active = 1;
    // act_pause returns at once when it gets no keyboard task, so the pause tests need this one.
    script_env.key_task = [] { return &key_tcb; };
    vek_test_start(&main_task, 100, main_body, 0);
    vek_def_task(&key_tcb, nullptr, 0, 50, key_body, 0);
    vek_test_settle();
  }
  void TearDown() override {
    log_active = 0;
    // Back to no keyboard task, so that a pause in a later test cannot wait for a key nobody
    // sends.
    script_env.key_task = [] { return static_cast<TCB_TYP*>(nullptr); };
  }
  // Starts the job and returns the ticks until it is done (at most limit).
  static uint32_t ticks_for(std::function<void()> fn, uint32_t limit) {
    // Has to be set before the signal below, since the main task calls whatever job holds when it
    // wakes.
    job = std::move(fn);
    job_done = false;
    vek_test_irq([] { vek_set_sigs(&main_task, 0x0100); });
    uint32_t n = 0;
    // Tested before each tick, so a job that ends without waiting counts 0. A job still running at
    // the limit returns the limit, which is why callers pass one well above the count they expect.
    while (!job_done && n < limit) {
      vek_test_ticks(1);
      ++n;
    }
    return n;
  }
};

TEST_F(ActWaits, WaitTwoSecondsIs588TicksWithLogsFetched) {
  EXPECT_EQ(ticks_for([] { script_test::run_line("wait 2"); }, 2000), 588u);
  // The loop fetches once per poll of 3 ticks, so 588 ticks give at least 196 fetches.
  EXPECT_GE(log_fetches(), 588 / 3);
  EXPECT_EQ(ticks_for([] { act_wait(0); }, 10), 0u);
  // Beyond the 16-bit tick count: the longest wait that fits.
  EXPECT_EQ(ticks_for([] { act_wait(1000); }, 70000), 65535u);
}

TEST_F(ActWaits, PauseEndsOnTheNextKeyWhichIsConsumed) {
  // Static because the banner function below captures nothing and could not reach ordinary locals;
  // set to zero by hand because statics keep their values if the test is run again.
  static int banner_on = 0, banner_off = 0;
  banner_on = banner_off = 0;
  script_view.pause_banner = [](bool on) { ++(on ? banner_on : banner_off); };
  job = [] { script_test::run_line("pause"); };
  job_done = false;
  vek_test_irq([] { vek_set_sigs(&main_task, 0x0100); });
  // The first 30 ticks are the lead time before the banner, so 100 ticks end well inside the pause
  // itself.
  vek_test_ticks(100);
  EXPECT_FALSE(job_done);
  EXPECT_EQ(banner_on, 1);
  const int fetched = log_fetches();
  // Fetches come about every 3 ticks through both the lead time and the pause, some thirty in all,
  // so more than 10 leaves a wide margin.
  EXPECT_GT(fetched, 10);
  // Empties the command line, so that a count of 0 afterwards proves the key was not typed.
  script_cmd_line_clear();
  vek_test_irq([] { vek_set_sigs(&key_tcb, 0x0100); });  // a key reaches the command line
  vek_test_ticks(3);
  EXPECT_TRUE(job_done);
  EXPECT_EQ(banner_off, 1);
  EXPECT_EQ(char_cnt, 0);  // the key ended the pause and typed nothing
  vek_test_irq([] { vek_set_sigs(&key_tcb, 0x0100); });
  // With no pause waiting, the same key now goes to the command line as usual.
  EXPECT_EQ(char_cnt, 1);
}

TEST_F(ActWaits, HelpPausesAfterEveryTenCommands) {
  job = [] { script_test::run_line("help"); };
  job_done = false;
  vek_test_irq([] { vek_set_sigs(&main_task, 0x0100); });
  int pauses = 0;
  for (int guard = 0; guard < 20 && !job_done; ++guard) {
    // Forty ticks outlast the 30-tick lead of a pause, so by the next line help has either stopped
    // at a pause or finished.
    vek_test_ticks(40);
    if (job_done) break;
    // Each command takes two lines, so ten of them make 20 lines per pause: 20 at the first, 40 at
    // the second.
    EXPECT_EQ(texts().size(), static_cast<size_t>(20 * (pauses + 1)));
    ++pauses;
    vek_test_irq([] { vek_set_sigs(&key_tcb, 0x0100); });
  }
  EXPECT_TRUE(job_done);
  EXPECT_EQ(pauses, 5);
  // Five full blocks of 20 lines and a last one of 16, which ends without a pause.
  ASSERT_EQ(texts().size(), 116u);
  EXPECT_EQ(texts()[0], "PAUSE");
  EXPECT_EQ(texts()[1], "    Halts scripting until any key hit");
  EXPECT_EQ(texts()[115], "   Commands the phone to change from Diag to Data mode");
}

TEST_F(ActWaits, NvHelpFilePausesAfterSixteenLinesThenEveryTwenty) {
  const auto old = std::filesystem::current_path();
  // The process id in the name keeps test processes that run side by side out of each other's
  // folder.
  const auto dir = std::filesystem::temp_directory_path() / ("kv_hlp_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  {
    // The name is relative, so the working folder must be changed first. The block closes the
    // file, and so writes it out, before the command reads it.
    std::ofstream f("nvread.hlp");
    for (int i = 0; i < 40; ++i) f << "ITEM_" << i << "\n";
  }
  job = [] { script_test::run_line("help nv_read"); };
  job_done = false;
  vek_test_irq([] { vek_set_sigs(&main_task, 0x0100); });
  std::vector<size_t> at_pause;
  for (int guard = 0; guard < 10 && !job_done; ++guard) {
    vek_test_ticks(40);
    if (job_done) break;
    // Noted before the key is sent, so it is the number of lines on show while help is waiting.
    at_pause.push_back(texts().size());
    vek_test_irq([] { vek_set_sigs(&key_tcb, 0x0100); });
  }
  // Leaves the folder before it is removed, and before the checks, so that later tests start from
  // the old one.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(job_done);
  // Usage, help, " " and "--ITEMS--" come first.
  EXPECT_EQ(at_pause, (std::vector<size_t>{4 + 16, 4 + 36}));
  // Four lines come first and 40 from the file. The second pause falls after item 36, and the last
  // four follow without another.
  EXPECT_EQ(texts().size(), 44u);
  EXPECT_EQ(texts().back(), "ITEM_39");
}

}  // namespace

namespace {

TEST(ActNv, NvReadGoesThroughTheFrameworkAndShowsItsFailure) {
  script_test::reset();
  script_test::run_line("nv_read accolc 1");
  // An assert, not an expect, because the next line takes the first request and must not run
  // without one.
  ASSERT_EQ(script_test::handset().requests.size(), 1u);
  const std::vector<uint8_t>& nv_sent = script_test::handset().requests[0].packet;
  const uint16_t code = kw_nv_code(static_cast<size_t>(lookup_nv("ACCOLC")));
  ASSERT_EQ(nv_sent.size(), 133u);
  EXPECT_EQ(nv_sent[0], 38);
  // The item code is sent low byte first in bytes 1 and 2, and is looked up by name so the test
  // holds no number of its own.
  EXPECT_EQ(nv_sent[1] | (nv_sent[2] << 8), code);
  EXPECT_EQ(nv_sent[3], 1);  // the NAM
  ASSERT_FALSE(texts().empty());
  // No answer was set after the reset, so the exchange ends as a time-out and its status text is
  // the first line.
  EXPECT_EQ(texts()[0], "There was a timeout (no response received)");
}

}  // namespace
