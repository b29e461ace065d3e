// Test fixture for exchanges on the virtual clock: a boot task that starts
// the com task, three requester tasks, and a pump that plays interrupt level
// for the handset port. Header-only: included by the link tests alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/settings.h"
#include "core/vek_test.h"
#include "link/async.h"
#include "link/kv_com.h"
#include "link/kv_sio.h"
#include "link/pc_com.h"
#include "link/test_peer.h"
#include "platform/serial_port.h"

namespace test_exchange {

using test_peer::Bytes;

// A monosync response frame: sync, header, packet; a time-sync byte after
// every 125 frame bytes of a long one.
inline Bytes mono_frame(const Bytes& pkt, bool good_sum = true) {
  const uint16_t field = static_cast<uint16_t>(pkt.size() + 5);
  uint16_t cs = diag_checksum(pkt.data(), pkt.size());
  if (!good_sum) cs ^= 1;
  Bytes f{0x1D, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field & 0xFF),
          0x02, static_cast<uint8_t>(cs & 0xFF),  static_cast<uint8_t>(cs >> 8)};
  f.insert(f.end(), pkt.begin(), pkt.end());
  if (field + field / 125 <= 125) return f;
  Bytes out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (i != 0 && i % 125 == 1 && i > 1) out.push_back(0x00);
    out.push_back(f[i]);
  }
  return out;
}

inline constexpr uint16_t kSigGo = 0x0100;
inline constexpr uint16_t kSigNever = 0x8000;

struct Requester {
  TCB_TYP tcb;
  uint16_t pri = 0;
  uint16_t sigs = kSigReqDone;
  diag_req_type rec;
  uint8_t tx[kReqMsgSize] = {};
  uint8_t rx[kRspMsgSize] = {};
  Bytes pkt;  // the next request
  uint16_t rx_max = 200;
  uint16_t rx_expect = 0;  // what the requester knows of the answer's length
  int8_t rx_size_at = -1;
  int done = 0;  // exchanges finished
  uint16_t status = 0xFFFF;
  uint16_t woke = 0;  // the requester signals set when it woke
};

inline Requester g_req[3];
inline TCB_TYP g_boot;

inline void requester_body(uint32_t i) {
  Requester& r = g_req[i];
  for (;;) {
    vek_wait(kSigGo);
    vek_clr_sigs(&r.tcb, kSigGo);
    q_link(&r.rec, &r.rec.link);
    r.rec.tcb = &r.tcb;
    r.rec.sigs = r.sigs;
    r.rec.tx_len = static_cast<uint16_t>(r.pkt.size());
    std::copy(r.pkt.begin(), r.pkt.end(), r.tx + kPktOffset);
    r.rec.tx_buf = r.tx;
    r.rec.rx_max = r.rx_max;
    r.rec.rx_expect = r.rx_expect;
    r.rec.rx_size_at = r.rx_size_at;
    r.rec.rx_buf = r.rx;
    p_com_send(&r.tcb, r.sigs, &r.rec);
    r.woke = vek_wait(r.sigs) & (kSigReqDone | kSigAnalyzerDone);
    vek_clr_sigs(&r.tcb, r.sigs);
    err_chk(&r.rec);
    r.status = r.rec.status;
    ++r.done;
  }
}

inline void boot_body(uint32_t) {
  com_init();
  for (uint32_t i = 0; i < 3; ++i)
    vek_def_task(&g_req[i].tcb, nullptr, 0, g_req[i].pri, requester_body, i);
  for (;;) vek_wait(kSigNever);
}

// Link state that lives for the whole program; each test starts clean.
inline void reset_link_state() {
  seq_on = 0;
  seq_bit = 0;
  err_pkts = 0;
  std::memset(msg_pkt_cnt, 0, sizeof msg_pkt_cnt);
  std::memset(err_pkt_cnt, 0, sizeof err_pkt_cnt);
  std::memset(bad_pkt_cnt, 0, sizeof bad_pkt_cnt);
  sdlc_timeout = TIM_TYP{};
  mono_rx_timer = TIM_TYP{};
  tx_hdlc_addr_g = 255;
  hdlc_addr_search_status = 1;
  multi_ok = 1;
  async_rate_index = 2;
}

class ExchangeTest : public ::testing::Test {
 protected:
  // Starts the executive with the com task on the given link and port.
  void start(uint16_t mode, const std::string& port, uint16_t rate_index = 2) {
    reset_link_state();
    async_rate_index = rate_index;
    kv_sio_mode = mode;
    handset_port = port;
    const uint16_t pris[3] = {90, 70, 80};
    const uint16_t sigs[3] = {kSigReqDone, kSigAnalyzerDone, kSigReqDone};
    for (int i = 0; i < 3; ++i) {
      g_req[i].pri = pris[i];
      g_req[i].sigs = sigs[i];
      g_req[i].done = 0;
      g_req[i].status = 0xFFFF;
      g_req[i].rx_max = 200;
      g_req[i].rx_expect = 0;
      g_req[i].rx_size_at = -1;
      std::memset(g_req[i].rx, 0, sizeof g_req[i].rx);
    }
    vek_test_start(&g_boot, 100, boot_body, 0);
    started_ = true;
  }
  void TearDown() override {
    if (started_) com_close();
  }

  // Requester i sends pkt.
  void go(int i, const Bytes& pkt) {
    g_req[i].pkt = pkt;
    vek_test_irq([i] { vek_set_sigs(&g_req[i].tcb, kSigGo); });
  }

  // Plays interrupt level for the handset port until pred holds.
  template <typename Pred>
  bool pump_until(Pred pred, int timeout_ms = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      serial_test_poll(serial_unit::handset, 5);
      vek_test_settle();
    }
    return true;
  }
  bool done(int i, int n = 1) {
    return pump_until([i, n] { return g_req[i].done >= n; });
  }
  Bytes response(int i, size_t n) const {
    return Bytes(g_req[i].rx + kPktOffset, g_req[i].rx + kPktOffset + n);
  }

  bool started_ = false;
};

}  // namespace test_exchange
