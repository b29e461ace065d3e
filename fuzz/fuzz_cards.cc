// The synchronous card drivers (SDLC, monosync, KVC; KV_FUZZ_MODE picks one)
// on the executive's virtual clock: a requester task sends a request through
// the com task, the harness plays interrupt level for the handset port (the
// transmit ring drained, the input fed to the receive handler in chunks with
// ticks between them) and the exchange runs to its end.
#include <string>

#include "core/settings.h"
#include "core/vek_test.h"
#include "fuzz/fuzz_util.h"
#include "link/kv_com.h"
#include "link/kv_sio.h"
#include "link/pc_com.h"

namespace {

constexpr uint16_t kSigGo = 0x0100;
constexpr uint16_t kSigNever = 0x8000;
constexpr uint32_t kMaxTicks = kKvcTimeoutTicks + kKvcSettleTicks + 50;

TCB_TYP boot_tcb, req_tcb;
diag_req_type rec;
uint8_t tx[kReqMsgSize];
uint8_t rx[kRspMsgSize];
uint8_t pkt[4];
uint16_t pkt_len = 1, want = 200;
volatile int done = 0;

void requester(uint32_t) {
  for (;;) {
    vek_wait(kSigGo);
    vek_clr_sigs(&req_tcb, kSigGo);
    q_link(&rec, &rec.link);
    rec.tcb = &req_tcb;
    rec.sigs = kSigReqDone;
    std::memcpy(tx + kPktOffset, pkt, pkt_len);
    rec.tx_buf = tx;
    rec.tx_len = pkt_len;
    rec.rx_buf = rx;
    rec.rx_max = want;
    rec.rx_len = 0;
    p_com_send(&req_tcb, kSigReqDone, &rec);
    vek_wait(kSigReqDone);
    vek_clr_sigs(&req_tcb, kSigReqDone);
    err_chk(&rec);
    done = 1;
  }
}

void boot(uint32_t) {
  com_init();
  vek_def_task(&req_tcb, nullptr, 0, 90, requester, 0);
  for (;;) vek_wait(kSigNever);
}

void drain_tx() {
  vek_test_irq([] {
    uint8_t b[512];
    while (pc_com_tx_int(b, sizeof b) != 0) {
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kv_sio_mode = KV_FUZZ_MODE;
  handset_port = "/nonexistent/kv-fuzz-port";  // no device: the harness is interrupt level
  vek_test_start(&boot_tcb, 100, boot, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input in{data, size};
  const uint8_t mode = in.u8();
  multi_ok = mode & 1;
  hdlc_addr_search_status = (mode >> 1) & 1;
  tx_hdlc_addr_g = in.u8();
  seq_on = 0;
  pkt_len = static_cast<uint16_t>(1 + (mode >> 2) % 3);
  for (auto& b : pkt) b = in.u8();
  want = static_cast<uint16_t>(in.u16() % (kRspPktMax + 1));

  done = 0;
  vek_test_irq([] { vek_set_sigs(&req_tcb, kSigGo); });
  drain_tx();
  uint32_t ticks = 0;
  while (in.n > 0 && !done) {
    const uint8_t ctl = in.u8();
    const size_t chunk = std::min<size_t>((ctl & 0x1F) * 8 + 1, in.n);
    const uint8_t* p = in.p;
    in.p += chunk;
    in.n -= chunk;
    vek_test_irq([p, chunk] { pc_com_rx_int(p, chunk); });
    const uint32_t gap = ctl >> 5;
    vek_test_ticks(gap);
    ticks += gap;
  }
  while (!done && ticks < kMaxTicks) {
    vek_test_ticks(1);
    ++ticks;
  }
  FUZZ_CHECK(done);
  FUZZ_CHECK(rec.status == kStatusReceived || rec.status == kStatusError ||
             rec.status == kStatusTimeout);
  if (rec.status == kStatusReceived) FUZZ_CHECK(rec.rx_len <= kRspPktMax);
  drain_tx();
  return 0;
}
