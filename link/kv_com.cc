#include "link/kv_com.h"

#include <algorithm>
#include <iterator>

#include "core/le_bytes.h"
#include "core/settings.h"
#include "link/kv_cmd.h"
#include "link/kv_sio.h"

TCB_TYP com_task;
uint16_t com_stack[1000];
q_type tx_used;

uint16_t com_msgs_g = 0;
uint16_t com_errors_g = 0;
uint16_t timeouts_g = 0;
uint16_t err_pkts = 0;
uint32_t msg_pkt_cnt[kPktCodes];
uint32_t err_pkt_cnt[kPktCodes];
uint32_t bad_pkt_cnt[kPktCodes];
uint8_t bad_diag_req[kReqMsgSize];

namespace {
constexpr uint8_t kSpcCode = 0x41;
}  // namespace
uint8_t bad_diag_rsp[kRspMsgSize];
uint8_t seq_on = 0;
uint8_t seq_bit = 0;
uint8_t mono_cs_bad = 0;
com_serve_fn com_test_serve = nullptr;
com_watch_fn com_exchange_watch = nullptr;

namespace {

constexpr uint16_t kModeSdlc = 0;
constexpr uint16_t kModeMono = 1;
[[maybe_unused]] constexpr uint16_t kModeAsync = 2;  // named for the table below
constexpr uint16_t kModeKvc = 3;
constexpr uint16_t kKvcLine = 5;
constexpr uint8_t kMonoSyncChar = 0x1D;
constexpr uint8_t kMonoType = 0x02;
constexpr size_t kTimeSyncEvery = 126;  // frame offsets 126, 252, ... are inserted bytes

void kvc_init_5(TCB_TYP* tcb) { kvc_init(kKvcLine, tcb); }

// The KVC station byte and channel come from the multi-drop address.
uint16_t kvc_txrx_addr(diag_req_type* req) {
  const int addr = tx_hdlc_addr_g;
  const int station = (addr & 3) != 0 ? (addr & 3) : 4;
  req->tx_buf[kPktOffset - 1] = static_cast<uint8_t>(station << 2);
  const int channel = ((addr - 1) / 4) * 8;
  return kvc_txrx(static_cast<uint8_t>(channel), kKvcTimeoutTicks, req);
}

struct link_ops {
  void (*init)(TCB_TYP* tcb);
  uint16_t (*txrx)(diag_req_type* req);
  void (*close)();
  bool sets_rx_max;  // the com task sets rx_max to 941 before each attempt
};

// By kv_sio_mode.
constexpr link_ops kLinks[] = {
    {sdlc_init, sdlc_txrx, sdlc_close, true},
    {mono_init, mono_txrx, sdlc_close, false},
    {async_init, async_txrx, async_close, true},
    {kvc_init_5, kvc_txrx_addr, kvc_close, false},
};

uint16_t active_mode = kModeSdlc;

const link_ops& active() { return kLinks[active_mode]; }

void count_code(uint32_t* counts, uint8_t code) {
  if (code < kPktCodes) ++counts[code];
}

uint16_t exchange(diag_req_type* req) {
  uint8_t& code = req->tx_buf[kPktOffset];
  if (seq_on) {
    code |= seq_bit;
    seq_bit ^= kSeqBit;
  }
  uint16_t result;
  do {
    req->status = kStatusSending;
    req->rx_len = 0;
    if (active().sets_rx_max) req->rx_max = kRxMaxFramed;
    req->frame_bad = 0;
    result = active().txrx(req);
    // With sequence numbers a timed-out request is sent again, same bit,
    // until the handset answers.
  } while (result == kLinkTimeout && seq_on);
  if (seq_on) code &= static_cast<uint8_t>(~kSeqBit);
  return result;
}

void complete(diag_req_type* req, uint16_t result) {
  const uint8_t rsp = req->rx_buf[kPktOffset];
  switch (result) {
    case kLinkReceived:
      // Sequence numbering is turned on by err_chk, once the frame passed.
      req->status = kStatusReceived;
      ++com_msgs_g;
      count_code(msg_pkt_cnt, rsp);
      break;
    case kLinkTimeout:
      req->status = kStatusTimeout;
      ++timeouts_g;
      count_code(err_pkt_cnt, rsp);
      break;
    default:
      req->status = kStatusError;
      ++com_errors_g;
      count_code(err_pkt_cnt, rsp);
      break;
  }
}

}  // namespace

void com_init() {
  q_init(&tx_used);
  timeouts_g = com_msgs_g = com_errors_g = 0;
  com_select_link(kv_sio_mode);
  vek_def_task(&com_task, com_stack, std::size(com_stack), kComPri, com_func, 0);
}

void com_select_link(uint16_t mode) { active_mode = mode <= kModeKvc ? mode : kModeSdlc; }

void com_func(uint32_t) {
  active().init(&com_task);
  for (;;) {
    while (q_cnt(&tx_used) == 0) {
      vek_wait(kSigComQueued);
      vek_clr_sigs(&com_task, kSigComQueued);
    }
    auto* req = static_cast<diag_req_type*>(q_get(&tx_used));
    if (req == nullptr) continue;
    uint16_t result = kLinkError;
    // A length past the request buffer is never sent.
    if (req->tx_buf != nullptr && req->rx_buf != nullptr &&
        req->tx_len <= kReqPktMax + kPktOffset) {
      result = exchange(req);
    }
    complete(req, result);
    if (req->tcb != nullptr) {
      vek_set_sigs(req->tcb, req->sigs);
      vek_clr_sigs(&com_task, kSigComQueued);
    }
  }
}

namespace {
void queue_request(TCB_TYP* tcb, uint16_t sigs, diag_req_type* req) {
  if (active_mode == kModeMono) mono_mode(req);
  if (tcb != nullptr) vek_clr_sigs(tcb, sigs);
  req->status = kStatusQueued;
  q_put(&tx_used, &req->link);
}
}  // namespace

uint16_t p_com_send(TCB_TYP* tcb, uint16_t sigs, diag_req_type* req) {
  queue_request(tcb, sigs, req);
  vek_set_sigs(&com_task, kSigComQueued);
  return kStatusReceived;
}

void p_com_send_wait(diag_req_type* req, uint16_t sigs) {
  queue_request(vek_self(), sigs, req);
  vek_set_sigs_wait(&com_task, kSigComQueued, sigs);
}

void err_chk(diag_req_type* req) {
  if (req->status != kStatusReceived) return;
  uint8_t* rx = req->rx_buf;
  bool cs_bad = false;
  if (active_mode == kModeMono) {
    const size_t n = size_t{rx[1]} << 8 | rx[2];
    if (n <= kRspMsgSize) remove_time_sync_byte(req);
    // The packet is as long as the header says, at most what arrived.
    if (n >= 5 && n - 5 < req->rx_len) req->rx_len = static_cast<uint16_t>(n - 5);
    // A length field that leaves no packet, or one past the buffer, cannot
    // be summed: it is a bad frame.
    if (n < 5 || n - 5 > kRspPktMax) {
      cs_bad = true;
    } else {
      const uint16_t sent = LeView(rx, kRspMsgSize).u16(4).value_or(0);
      cs_bad = diag_checksum(rx + kPktOffset, n - 5) != sent;
    }
    mono_cs_bad = cs_bad ? 1 : 0;
  }
  // An answer without even its code byte is no rejection: the buffer's code
  // byte is an earlier answer's. The requester finds it too short (a bad
  // length).
  const bool empty = req->rx_len == 0;
  const uint8_t c = empty ? 0 : rx[kPktOffset];
  const bool frame_bad = cs_bad || req->frame_bad != 0;
  // Only a good frame may change the link's mode: a damaged one that happens
  // to start with 0x3C leaves sequence numbering off.
  if (!frame_bad && c == kSeqNumsCode) {
    seq_on = 1;
    seq_bit = kSeqBit;
  }
  if (!frame_bad && !cmd_is_rejected_error(c)) return;
  std::copy(req->tx_buf, req->tx_buf + kReqMsgSize, bad_diag_req);
  std::copy(rx, rx + kRspMsgSize, bad_diag_rsp);
  // The service programming code is a secret: the kept copies do not carry
  // it (a rejection echoes the request after its own code).
  if ((bad_diag_req[kPktOffset] & 0x7F) == kSpcCode) {
    std::fill(bad_diag_req + kPktOffset + 1, bad_diag_req + kReqMsgSize, uint8_t{'*'});
    std::fill(bad_diag_rsp + kPktOffset + 1, bad_diag_rsp + kRspMsgSize, uint8_t{'*'});
  }
  req->status = kStatusError;
  if (frame_bad) {
    ++com_errors_g;
  } else {
    ++err_pkts;
  }
  if (!empty) count_code(bad_pkt_cnt, c);
}

com_reply com_exchange(diag_req_type* rec, uint8_t* tx_buf, uint16_t tx_len, uint8_t* rx_buf,
                       uint16_t rx_max, uint16_t sigs) {
  q_link(rec, &rec->link);
  rec->sigs = sigs;
  rec->tx_buf = tx_buf;
  rec->tx_len = tx_len;
  rec->rx_buf = rx_buf;
  rec->rx_max = rx_max;
  // 941 and more say "as long as it comes".
  rec->rx_expect = rx_max < kRxMaxFramed ? rx_max : 0;
  if (com_test_serve != nullptr) {
    rec->tcb = nullptr;
    com_test_serve(rec);
  } else {
    TCB_TYP* self = vek_self();
    rec->tcb = self;
    p_com_send_wait(rec, sigs);
    vek_clr_sigs(self, sigs);
  }
  err_chk(rec);
  if (com_exchange_watch != nullptr) {
    com_exchange_watch(tx_buf + kPktOffset, tx_len, rx_buf + kPktOffset, rec->rx_len, rec->status);
  }
  return {rec->status, rec->rx_len};
}

void com_close() { active().close(); }

uint16_t diag_checksum(const uint8_t* buf, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i < len; i += 2) {
    const uint32_t hi = buf[i];
    const uint32_t lo = i + 1 < len ? buf[i + 1] : 0;
    sum += hi << 8 | lo;
    if (sum > 0xFFFF) sum = (sum & 0xFFFF) + 1;  // end-around carry
  }
  return static_cast<uint16_t>(sum);
}

void mono_mode(diag_req_type* req) {
  if (req->tx_len > kReqPktMax) return;
  uint8_t* tx = req->tx_buf;
  const uint16_t field = static_cast<uint16_t>(req->tx_len + kPktOffset - 1);
  const uint16_t cs = diag_checksum(tx + kPktOffset, req->tx_len);
  tx[0] = kMonoSyncChar;
  tx[1] = static_cast<uint8_t>(field >> 8);
  tx[2] = static_cast<uint8_t>(field & 0xFF);
  tx[3] = kMonoType;
  le_put16(tx + 4, cs);
  req->tx_len = static_cast<uint16_t>(req->tx_len + kPktOffset);
}

void remove_time_sync_byte(diag_req_type* req) {
  uint8_t* rx = req->rx_buf;
  const size_t n = size_t{rx[1]} << 8 | rx[2];
  if (n + n / 125 <= 125) return;
  size_t w = kTimeSyncEvery;
  for (size_t r = kTimeSyncEvery; r < kRspMsgSize; ++r) {
    if (r % kTimeSyncEvery != 0) rx[w++] = rx[r];
  }
}
