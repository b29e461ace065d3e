// The link on the real executive, tick and interrupt-level thread (not the
// virtual clock): exchanges over a pty, the device unplugged, exchanges time
// out, the device plugged back, and the once-a-second reopen brings the link
// back without a restart. Runs in a fresh process of its own (vek_init never
// returns); the SDLC emulation is used for its short timeout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/settings.h"
#include "link/kv_com.h"
#include "link/kv_sio.h"
#include "link/test_peer.h"
#include "platform/exit.h"

namespace {

using test_peer::Bytes;

enum class peer_cmd : int { serve, unplug, plug };
std::atomic<peer_cmd> g_cmd{peer_cmd::serve};
test_peer::PtyPeer* g_peer = nullptr;
TCB_TYP g_task;
diag_req_type g_rec;
uint8_t g_tx[kReqMsgSize];
uint8_t g_rx[kRspMsgSize];

void peer_thread() {
  bool plugged = true;
  for (;;) {
    const peer_cmd c = g_cmd.exchange(peer_cmd::serve);
    if (c == peer_cmd::unplug && plugged) {
      g_peer->unplug();
      plugged = false;
    } else if (c == peer_cmd::plug && !plugged) {
      plugged = g_peer->plug();
    }
    Bytes req;
    if (!plugged) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (g_peer->read_frame(&req, 20) && !req.empty()) {
      g_peer->send_frame({req[0], 0x11, 0x22});
    }
  }
}

uint16_t exchange() {
  q_link(&g_rec, &g_rec.link);
  g_rec.tcb = &g_task;
  g_rec.sigs = kSigReqDone;
  g_rec.tx_len = 1;
  g_tx[kPktOffset] = 0x0C;
  g_rec.tx_buf = g_tx;
  g_rec.rx_max = 100;
  g_rec.rx_buf = g_rx;
  p_com_send(&g_task, kSigReqDone, &g_rec);
  vek_wait(kSigReqDone);
  vek_clr_sigs(&g_task, kSigReqDone);
  err_chk(&g_rec);
  return g_rec.status;
}

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  platform_exit(1);
}

void scenario(uint32_t) {
  timer_init();
  com_init();
  for (int i = 0; i < 5; ++i) {
    if (exchange() != kStatusReceived) fail("no answer before the unplug");
  }
  g_cmd = peer_cmd::unplug;
  int timeouts = 0;
  for (int i = 0; i < 20 && timeouts < 3; ++i) {
    if (exchange() == kStatusTimeout) ++timeouts;
  }
  if (timeouts < 3) fail("no timeouts while unplugged");
  g_cmd = peer_cmd::plug;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 40; ++i) {
    if (exchange() == kStatusReceived) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - t0);
      std::fprintf(stderr, "link back after %lld ms\n", static_cast<long long>(ms.count()));
      platform_exit(ms.count() < 4000 ? 0 : 1);  // a retry a second, with room for a loaded machine
    }
  }
  fail("the link did not come back");
}

void run_scenario() {
  test_peer::PtyPeer peer;
  if (!peer.plug()) std::abort();
  g_peer = &peer;
  platform_on_exit([] { g_peer->remove_files(); });  // the process ends in platform_exit
  kv_sio_mode = 0;                                   // SDLC emulation: 50-tick timeout
  multi_ok = 0;
  hdlc_addr_search_status = 0;
  handset_port = peer.path();
  std::thread(peer_thread).detach();
  vek_init(nullptr, 0, &g_task, nullptr, 0, 100, scenario, 0);
}

TEST(LinkRealtime, UnpluggedDeviceComesBackWithoutARestart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_scenario(), ::testing::ExitedWithCode(0), "link back after [0-9]+ ms");
}

}  // namespace
