// Scripts end to end: the driver in the main task, the com task and the
// asynchronous link on a pty, and a scripted handset on the far end, on the
// virtual clock. The transcript is compared line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/kv.h"
#include "link/test_exchange.h"
#include "script/script_test_util.h"

namespace {

namespace fs = std::filesystem;
using test_exchange::Bytes;

std::atomic<bool> script_done{false};

// The main task: on 0x0100 it runs the command line in cmd_line_str and then
// every script line, one driver pass each, as the main loop would.
void main_body(uint32_t) {
  for (;;) {
    vek_wait(0x0100);
    vek_clr_sigs(vek_self(), 0x0100);
    script_status = true;
    while (script_status) script_parse_func();
    script_done = true;
  }
}

class ScriptEndToEnd : public test_exchange::ExchangeTest {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("kv_script_e2e_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    script_test::reset();
    com_test_serve = nullptr;  // the real link to the peer
    ASSERT_TRUE(peer.plug());
    start(2, peer.path());
    vek_def_task(&main_task, nullptr, 0, 100, main_body, 0);
    vek_test_settle();
  }
  void TearDown() override {
    test_exchange::ExchangeTest::TearDown();
    script_test::reset();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void write(const char* name, const std::string& text) { std::ofstream(name) << text; }
  static std::vector<std::string> lines_of(const char* name) {
    std::ifstream in(name);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Types a line on the command line and lets the main task run it.
  void type(const char* line) {
    snprintf(cmd_line_str, sizeof cmd_line_str, "%s", line);
    script_done = false;
    vek_test_irq([] { vek_set_sigs(&main_task, 0x0100); });
  }
  // Plays interrupt level until the handset sees the next request.
  bool next_request(Bytes* req) {
    for (int i = 0; i < 600; ++i) {
      if (peer.read_frame(req, 5)) return true;
      serial_test_poll(serial_unit::handset, 5);
      vek_test_settle();
    }
    return false;
  }
  test_peer::PtyPeer peer;

 private:
  fs::path old_, dir_;
};

Bytes head(const Bytes& b, size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size())));
}

TEST_F(ScriptEndToEnd, MemoryAndPortCommandsNestedRunAndErrors) {
  write("e2e.scr",
        "openlog \"e2e.txt\"\n"
        "print \"start\"\n"
        "peek byte 1000:0020 4\n"
        "poke nv_word 0000:0010 0x1234\n"
        "inp word 0x2f8\n"
        "outp byte 0x2f8 0x41\n"
        "run \"inner.scr\"\n"
        "peek dword 1000:0000 1\n"
        "peek voc 0000:0002\n"
        "closelog\n");
  write("inner.scr",
        "print inner\n"
        "bogus line\n");
  type("run e2e.scr");

  struct exchange {
    Bytes request;  // the first bytes on the wire
    size_t request_length;
    Bytes response;  // empty: no answer (time-out)
  };
  Bytes peek_rsp = {2, 0x20, 0x00, 0x00, 0x10, 4, 0, 0xDE, 0xAD, 0xBE, 0xEF};
  peek_rsp.resize(23);
  Bytes poke_rsp = {18, 0x10, 0x00, 2, 0x12, 0x34};
  poke_rsp.resize(36);
  const exchange wire[] = {
      {{2, 0x20, 0x00, 0x00, 0x10, 4, 0}, 7, peek_rsp},
      {{18, 0x10, 0x00, 2, 0x12, 0x34}, 36, poke_rsp},
      {{11, 0xF8, 0x02}, 3, {11, 0xF8, 0x02, 0xCD, 0xAB}},
      {{8, 0xF8, 0x02, 0x41}, 4, {8, 0xF8, 0x02, 0x41}},
      {{4, 0x00, 0x00, 0x00, 0x10, 1, 0}, 7, {24}},
      {{13, 0x02, 0x00}, 3, {}},
  };
  for (const auto& x : wire) {
    Bytes req;
    ASSERT_TRUE(next_request(&req));
    EXPECT_EQ(head(req, x.request.size()), x.request);
    EXPECT_EQ(req.size(), x.request_length);
    if (x.response.empty()) {
      vek_test_ticks(kAsyncTimeoutTicks);
    } else {
      peer.send_frame(x.response);
    }
  }
  ASSERT_TRUE(pump_until([] { return script_done.load(); }));
  const std::vector<std::string> want = {
      "*start",
      "*DE AD BE EF ",
      "*Successful poke",
      "*ABCD",
      "*Successful outp",
      "*inner",
      "syntax error  Line:    2  File: inner.scr   ",
      "NUVA is not in proper mode (online/offline) for this command.",
      "There was a timeout (no response received)",  // and no code: nothing came
  };
  EXPECT_EQ(lines_of("e2e.txt"), want);
  EXPECT_FALSE(tropen);
  EXPECT_EQ(fstack_idx, 0);
}

}  // namespace
