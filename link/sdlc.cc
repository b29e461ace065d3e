// The SDLC and monosync drivers, emulated over the handset port
// (docs/link_framing.md): SDLC frames are stuffed and checked like the
// asynchronous ones; monosync frames go out raw, and the receiver hunts for
// the sync character and takes the response after its transfer time.
#include <algorithm>

#include "core/le_bytes.h"
#include "core/settings.h"
#include "link/async.h"
#include "link/kv_sio.h"
#include "link/pc_com.h"

namespace {

constexpr uint32_t kSdlcRate = 57600;
constexpr uint8_t kSyncBitsPerByte = 8;  // no start and stop bits on a synchronous line
constexpr uint32_t kMonoRate = 38400;
constexpr uint8_t kLogCode = 0x10;       // get log packet: its length decides the wait
constexpr uint16_t kLogSettleTicks = 6;  // until the log response's length has arrived
constexpr size_t kLogLenOffset = 8;      // that length in rx_buf, low byte first
constexpr uint16_t kMonoMinBytes = 23;
constexpr uint16_t kMonoLogMinBytes = 17;
constexpr size_t kMonoRxOffset = 1;  // the sync character is not stored
constexpr uint8_t kRr0SyncHunt = 0x10;
constexpr uint8_t kRr0TxUnderrun = 0x40;
constexpr uint16_t kMonoLateStepTicks = 3;  // how often a late frame's tail is looked for
constexpr size_t kTimeSyncSpan = 125;       // frame bytes between two time-sync bytes

// The monosync receiver's store: rx_buf from offset 1, at most the receive
// size + 1 bytes (the DMA count), never past the buffer.
struct mono_store {
  diag_req_type* req;
  size_t room;
  size_t stored = 0;
  void take() { stored += pc_com_read(req->rx_buf + kMonoRxOffset + stored, room - stored); }
  // The bytes after the sync character that the header's length field n
  // announces: n, and a time-sync byte between every 125 of them; the length
  // field itself until it has come; never more than the store holds.
  size_t announced() const {
    if (stored < 2) return 2;
    const size_t n = size_t{req->rx_buf[1]} << 8 | req->rx_buf[2];
    const size_t wire = n == 0 ? 0 : n + (n - 1) / kTimeSyncSpan;
    return std::min(wire, room);
  }
};

}  // namespace

uint8_t sdlc_next_addr(uint8_t addr) { return addr == 254 ? 1 : static_cast<uint8_t>(addr + 1); }

void sdlc_init(TCB_TYP* tcb) {
  tcb_ptr_g = tcb;
  vek_def_timer(&sdlc_timeout, tcb, kSigLinkTimeout);
  pc_com_init(kSdlcRate, kSyncBitsPerByte);
  kv_sio_status_txt = multi_ok ? "SDLC 57.6K - Multidrop" : "SDLC 57.6K Baud";
}

uint16_t sdlc_txrx(diag_req_type* req) {
  if (req->tx_len > kReqPktMax) return kLinkError;
  if (hdlc_addr_search_status) tx_hdlc_addr_g = sdlc_next_addr(tx_hdlc_addr_g);
  req->tx_buf[kPktOffset - 1] = tx_hdlc_addr_g;
  link_arm_receive(kSigFrame | kSigRxError | kSigLinkTimeout, req);
  vek_set_timer(&sdlc_timeout, kSdlcTimeoutTicks);
  if (!link_port_ready()) return kLinkTimeout;
  // The emulated transmitter is always ready: the device drains the ring.
  if (multi_ok) {
    async_tx(req->tx_buf + kPktOffset - 1, size_t{req->tx_len} + 1);
  } else {
    async_tx(req->tx_buf + kPktOffset, req->tx_len);
  }
  const uint16_t sigs = vek_wait(kSigFrame | kSigRxError | kSigLinkTimeout);
  if (sigs & kSigRxError) {
    vek_clr_timer(&sdlc_timeout);
    link_flush_rings();
    return kLinkError;
  }
  if (sigs & kSigLinkTimeout) {
    link_flush_rings();
    return kLinkTimeout;
  }
  vek_clr_timer(&sdlc_timeout);
  // The card stored at most rx_max + 2 bytes: the packet and its CRC.
  const size_t cap = std::min<size_t>(size_t{req->rx_max} + 2, kRspPktMax);
  const async_unframe_result r = async_rx(req->rx_buf + kPktOffset, cap);
  link_flush_rings();
  if (!r.good) return kLinkError;
  req->rx_len = static_cast<uint16_t>(r.len >= 2 ? r.len - 2 : 0);  // less the CRC
  hdlc_addr_search_status = 0;  // the handset answered at this address
  return kLinkReceived;
}

void sdlc_close() {
  vek_clr_timer(&sdlc_timeout);
  vek_clr_timer(&mono_rx_timer);
  pc_com_kill();
}

uint16_t mono_rx_size(uint16_t rx_max) {
  return rx_max >= kRspMsgSize ? rx_max : static_cast<uint16_t>(rx_max + 6);
}

uint16_t mono_rx_ticks(uint16_t n, uint16_t min_bytes) {
  n = std::max(n, min_bytes);
  const uint32_t ms = uint32_t{n} * 208 / 1000;  // n x 0.208 ms, truncated
  return static_cast<uint16_t>(ms / 3 + 5);
}

void mono_init(TCB_TYP* tcb) {
  tcb_ptr_g = tcb;
  vek_def_timer(&sdlc_timeout, tcb, kSigLinkTimeout);
  vek_def_timer(&mono_rx_timer, tcb, kSigMonoRxTime);
  pc_com_init(kMonoRate);
  pc_com_set_rx_mode(pc_com_rx_mode::sync_hunt);
  kv_sio_status_txt = "Monosync 38.4k Baud";
  rr0_shadow = kRr0SyncHunt;
}

uint16_t mono_txrx(diag_req_type* req) {
  if (pc_com_txchk() != 0) return kLinkError;  // the transmitter is still busy
  if (req->tx_len > kReqMsgSize) return kLinkError;
  const uint16_t size = mono_rx_size(req->rx_max);
  uint16_t wait_ticks = mono_rx_ticks(size, kMonoMinBytes);
  // Hunt from before the frame goes out: a fast peer may answer at once.
  link_arm_receive(kSigMonoSync | kSigRxError | kSigMonoRxTime | kSigLinkTimeout);
  rr0_shadow = static_cast<uint8_t>((rr0_shadow | kRr0SyncHunt) & ~kRr0TxUnderrun);
  vek_set_timer(&sdlc_timeout, kMonoTimeoutTicks);
  if (!link_port_ready()) return kLinkTimeout;
  pc_com_write(req->tx_buf, req->tx_len);
  const uint16_t sigs = vek_wait(kSigMonoSync | kSigRxError | kSigLinkTimeout);
  if (sigs & kSigMonoSync) {
    vek_clr_timer(&sdlc_timeout);
    rr0_shadow = static_cast<uint8_t>((rr0_shadow & ~kRr0SyncHunt) | kRr0TxUnderrun);
    mono_store store{req, std::min<size_t>(size_t{size} + 1, kRspMsgSize - kMonoRxOffset)};
    if (req->tx_buf[kPktOffset] == kLogCode) {
      // A log response says its own length: wait for that instead.
      vek_timed_wait(kSigMonoRxTime, &mono_rx_timer, kLogSettleTicks);
      store.take();
      // Only a length that has arrived counts (the bytes behind the stored
      // ones are an earlier response's), and none longer than the store takes.
      const uint16_t log_len = static_cast<uint16_t>(std::min<size_t>(
          LeView(req->rx_buf, kMonoRxOffset + store.stored).u16(kLogLenOffset).value_or(0),
          store.room));
      wait_ticks = mono_rx_ticks(log_len, kMonoLogMinBytes);
    }
    vek_timed_wait(kSigMonoRxTime, &mono_rx_timer, wait_ticks);
    store.take();
    // Carried over a byte stream (TCP above all) the frame comes when the
    // network delivers it, not at the line's pace: wait for the rest that its
    // header announces, within the link's time-out. A frame still short then
    // is a link error; its missing bytes would be those of an older response.
    for (uint16_t late = 0; store.stored < store.announced() && late < kMonoTimeoutTicks;
         late += kMonoLateStepTicks) {
      vek_timed_wait(kSigMonoRxTime, &mono_rx_timer, kMonoLateStepTicks);
      store.take();
    }
    const bool short_frame = store.stored < store.announced();
    // Frame bytes 1 to 5 are the header; err_chk trims the time-sync bytes.
    req->rx_len = static_cast<uint16_t>(store.stored > 5 ? store.stored - 5 : 0);
    link_flush_rings();
    return short_frame ? kLinkError : kLinkReceived;
  }
  pc_com_tx_flush();
  if (sigs & kSigLinkTimeout) return kLinkTimeout;
  vek_clr_timer(&sdlc_timeout);
  return kLinkError;
}
