// The KVC card's driver, emulated over the handset port: frames as the SDLC
// emulation (stuffed and checked), the station address byte always present
// (docs/link_framing.md). The card's channel is a setting of the card; a
// change of channel still waits for the line to settle.
#include <algorithm>

#include "link/async.h"
#include "link/kv_sio.h"
#include "link/pc_com.h"

namespace {

constexpr uint16_t kKvcLines = 16;
constexpr uint8_t kKvcFirstChannel = 8;
constexpr uint32_t kKvcRate = 57600;
constexpr uint8_t kSyncBitsPerByte = 8;  // no start and stop bits on a synchronous line

TIM_TYP kvc_timer;
bool kvc_present = false;
uint8_t kvc_selected = kKvcFirstChannel;

}  // namespace

uint8_t kvc_channel() { return kvc_selected; }

uint16_t kvc_init(uint16_t line, TCB_TYP* tcb) {
  if (line >= kKvcLines) return kLinkError;
  tcb_ptr_g = tcb;
  vek_def_timer(&kvc_timer, tcb, kSigLinkTimeout);
  pc_com_init(kKvcRate, kSyncBitsPerByte);
  kvc_selected = kKvcFirstChannel;
  kv_sio_status_txt = "KVC HDLC";
  // The emulated card is always there; a missing device shows as timeouts.
  kvc_present = true;
  return kLinkReceived;
}

uint16_t kvc_txrx(uint8_t channel, uint16_t timeout, diag_req_type* req) {
  if (!kvc_present) return kLinkError;
  if (req->tx_len > kReqPktMax) return kLinkError;
  if (channel != kvc_selected) {
    kvc_selected = channel;
    vek_timed_wait(kSigLinkTimeout, &kvc_timer, kKvcSettleTicks);
  }
  link_arm_receive(kSigFrame | kSigRxError | kSigLinkTimeout, req);
  vek_set_timer(&kvc_timer, timeout);
  if (!link_port_ready()) return kLinkTimeout;
  async_tx(req->tx_buf + kPktOffset - 1, size_t{req->tx_len} + 1);
  const uint16_t sigs = vek_wait(kSigFrame | kSigRxError | kSigLinkTimeout);
  if (sigs & kSigLinkTimeout) {
    link_flush_rings();
    return kLinkTimeout;
  }
  vek_clr_timer(&kvc_timer);
  if (sigs & kSigRxError) {
    link_flush_rings();
    return kLinkError;
  }
  const async_unframe_result r = async_rx(req->rx_buf + kPktOffset, kRspPktMax);
  link_flush_rings();
  if (!r.good || r.len < 2) return kLinkError;
  req->rx_max = static_cast<uint16_t>(r.len - 2);  // the CRC is counted, then subtracted
  req->rx_len = req->rx_max;
  return kLinkReceived;
}

void kvc_close() {
  if (!kvc_present) return;
  vek_clr_timer(&kvc_timer);
  pc_com_kill();
  kvc_present = false;
}
