#include "link/kv_sio.h"

#include <iterator>

#include "core/settings.h"
#include "link/async.h"
#include "link/pc_com.h"

TCB_TYP* tcb_ptr_g = nullptr;
TIM_TYP sdlc_timeout;
TIM_TYP mono_rx_timer;
uint8_t fifo_status = 0;
uint8_t rr0_shadow = 0;
const char* kv_sio_status_txt = "";

namespace {

struct async_rate_row {
  uint32_t rate;
  const char* text;
};

// By rate index; an index past the table means 38400.
constexpr async_rate_row kAsyncRates[] = {
    {9600, "Async 9.6K baud"},   {19200, "Async 19.2K baud"},   {38400, "Async 38.4K baud"},
    {57600, "Async 57.6K baud"}, {115200, "Async 115.2K baud"},
};
constexpr uint16_t kAsyncRateDefault = 2;

const async_rate_row& rate_row(uint16_t index) {
  return kAsyncRates[index < std::size(kAsyncRates) ? index : kAsyncRateDefault];
}

}  // namespace

void link_flush_rings() {
  pc_com_rx_flush();
  pc_com_tx_flush();
}

void link_arm_receive(uint16_t sigs, const diag_req_type* req) {
  pc_com_expect expect;
  if (req != nullptr) {
    expect.code = req->tx_buf[kPktOffset];
    expect.length = req->rx_expect;
    expect.size_at = req->rx_size_at;
  }
  // Bytes of a response that came after its exchange timed out must not be
  // taken for the next one.
  pc_com_rx_arm(tcb_ptr_g, sigs, expect);
}

bool link_port_ready() {
  // A frame sent before the device is open would be dropped unseen.
  vek_clr_sigs(tcb_ptr_g, kSigPortOpen);
  if (!pc_com_opening()) return true;
  if ((vek_wait(kSigPortOpen | kSigLinkTimeout) & kSigLinkTimeout) == 0) return true;
  link_flush_rings();
  return false;
}

uint32_t async_rate(uint16_t index) { return rate_row(index).rate; }
const char* async_status_text(uint16_t index) { return rate_row(index).text; }

void async_init(TCB_TYP* tcb) {
  tcb_ptr_g = tcb;
  vek_def_timer(&sdlc_timeout, tcb, kSigLinkTimeout);
  pc_com_init(async_rate(async_rate_index));
  kv_sio_status_txt = async_status_text(async_rate_index);
  // The device keeps its own buffers; that is what a working FIFO gave.
  fifo_status = 1;
}

uint16_t async_txrx(diag_req_type* req) {
  if (req->tx_len > kReqPktMax) return kLinkError;
  // The signals are cleared before the frame goes out, not after: a fast
  // peer may answer before the sender could clear them.
  link_arm_receive(kSigFrame | kSigLinkTimeout, req);
  vek_set_timer(&sdlc_timeout, kAsyncTimeoutTicks);
  if (!link_port_ready()) return kLinkTimeout;
  async_tx(req->tx_buf + kPktOffset, req->tx_len);
  const uint16_t sigs = vek_wait(kSigFrame | kSigLinkTimeout);
  if (sigs & kSigLinkTimeout) {
    link_flush_rings();
    return kLinkTimeout;
  }
  vek_clr_timer(&sdlc_timeout);
  const async_unframe_result r = async_rx(req->rx_buf + kPktOffset);
  req->rx_len = static_cast<uint16_t>(r.len >= 2 ? r.len - 2 : 0);  // less the FCS
  // A frame that failed its check is still a response here; err_chk turns it
  // into status 4.
  req->frame_bad = r.good ? 0 : 1;
  link_flush_rings();
  return kLinkReceived;
}

void async_close() {
  vek_clr_timer(&sdlc_timeout);
  pc_com_kill();
  // Drop what the device still delivered.
  for (int i = 0; i < 16 && pc_com_getch() != 0xFFFF; ++i) {
  }
  fifo_status = 0;
}
