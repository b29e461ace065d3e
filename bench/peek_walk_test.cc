// Built by bench/peek_walk.sh into an instrumented copy of the tree: records
// every function entered while one PEEK typed on the command line goes to a
// scripted handset on a pty and its result comes back, and writes their
// offsets in the test program for addr2line. KV_WALK_REAL_LINK is defined by
// the script for the revision measured.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/kv.h"
#include "link/test_exchange.h"
#include "script/script_test_util.h"

std::atomic<bool> g_walk_on{false};
std::mutex* g_walk_mu = nullptr;
std::set<void*>* g_walk_fns = nullptr;

extern "C" {
__attribute__((no_instrument_function)) void __cyg_profile_func_enter(void* fn, void*) {
  if (!g_walk_on.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> l(*g_walk_mu);
  g_walk_fns->insert(fn);
}
__attribute__((no_instrument_function)) void __cyg_profile_func_exit(void*, void*) {}
}

namespace {

std::atomic<bool> walk_done{false};
void main_body(uint32_t) {
  for (;;) {
    vek_wait(0x0100);
    vek_clr_sigs(vek_self(), 0x0100);
    script_status = true;
    while (script_status) script_parse_func();
    walk_done = true;
  }
}

class Walk : public test_exchange::ExchangeTest {
 protected:
  test_peer::PtyPeer peer;
};

TEST_F(Walk, Peek) {
  g_walk_mu = new std::mutex;
  g_walk_fns = new std::set<void*>;
  script_test::reset();
  KV_WALK_REAL_LINK;
  ASSERT_TRUE(peer.plug());
  start(2, peer.path());
  vek_def_task(&main_task, nullptr, 0, 100, main_body, 0);
  vek_test_settle();
  snprintf(cmd_line_str, sizeof cmd_line_str, "%s", "peek byte 1000:0000 4");
  g_walk_on = true;
  vek_test_irq([] { vek_set_sigs(&main_task, 0x0100); });
  test_exchange::Bytes req;
  bool got = false;
  for (int i = 0; i < 600 && !got; ++i) {
    got = peer.read_frame(&req, 5);
    serial_test_poll(serial_unit::handset, 5);
    vek_test_settle();
  }
  ASSERT_TRUE(got);
  peer.send_frame({2, 0, 0, 0, 0x10, 4, 0, 0xDE, 0xAD, 0xBE, 0xEF});
  ASSERT_TRUE(pump_until([] { return walk_done.load(); }));
  g_walk_on = false;
  FILE* f = fopen(KV_WALK_OUT, "w");
  for (void* p : *g_walk_fns) {
    Dl_info di;
    dladdr(p, &di);
    fprintf(f, "%lx\n", (unsigned long)((char*)p - (char*)di.dli_fbase));
  }
  fclose(f);
  EXPECT_EQ(script_test::texts().back(), "DE AD BE EF");
}

}  // namespace
