// The handset of the display harnesses: it stands at the request queue
// (com_test_serve) and answers each exchange from the fuzzer's bytes. The
// response lies in the requester's own buffer with every byte past those
// received marked unreadable until the next exchange or the end of the input.
#pragma once

#include <vector>

#include "fuzz/fuzz_util.h"
#include "link/kv_com.h"

namespace fuzz {

struct handset {
  static input*& in() {
    static input* i = nullptr;
    return i;
  }
  static std::vector<uint8_t*>& marked() {
    static std::vector<uint8_t*> m;
    return m;
  }
  static void unmark() {
    for (uint8_t* b : marked()) unpoison(b, kRspMsgSize);
    marked().clear();
  }

  // Per exchange: a byte saying how (bit 7: no answer, a time-out or a link
  // error; bit 6: keep the code the input gives instead of the request's;
  // bit 5: the frame failed its check), a length, the packet. A received
  // answer may hold no byte at all.
  static void serve(diag_req_type* rec) {
    unmark();
    input& i = *in();
    rec->rx_len = 0;
    rec->frame_bad = 0;
    const uint8_t how = i.u8();
    if (how & 0x80) {
      rec->status = (how & 1) ? kStatusTimeout : kStatusError;
      return;
    }
    uint8_t* pkt = rec->rx_buf + kPktOffset;
    const size_t n = i.take(pkt, i.u16() % (kRspPktMax + 1));
    if (n > 0 && (how & 0x40) == 0) pkt[0] = rec->tx_buf[kPktOffset];
    rec->rx_len = static_cast<uint16_t>(n);
    rec->frame_bad = (how & 0x20) ? 1 : 0;
    rec->status = kStatusReceived;
    poison_tail(rec->rx_buf, kPktOffset + n, kRspMsgSize);
    marked().push_back(rec->rx_buf);
  }

  explicit handset(input& i) {
    in() = &i;
    com_test_serve = serve;
  }
  ~handset() {
    unmark();
    in() = nullptr;
  }
};

}  // namespace fuzz
