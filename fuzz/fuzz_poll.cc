// The polling displays fed any response: status, version, phone state,
// messages (and their format expansion), Markov, time; the searcher and
// finger log records of the status screen. The response lies in the
// requester's own buffer with every byte past the received ones marked
// unreadable, so a display that reads what did not arrive is caught.
#include <vector>

#include "analyzer/srch_rec.h"
#include "core/kv.h"
#include "core/kv_poll.h"
#include "core/settings.h"
#include "fuzz/fuzz_util.h"
#include "screen/kv_field.h"
#include "screen/kv_mark.h"
#include "screen/kv_msg.h"
#include "screen/kv_stat.h"
#include "screen/kv_time.h"

namespace {

fuzz::input* g_in = nullptr;
std::vector<uint8_t*> poisoned;

// The handset: the next input bytes are the answer (a length byte pair, then
// the packet); a zero length with the low bit of the status byte set is no
// answer at all.
void unpoison_all() {
  for (uint8_t* b : poisoned) fuzz::unpoison(b, kRspMsgSize);
  poisoned.clear();
}

void exchange(diag_req_type* req) {
  unpoison_all();
  fuzz::input& in = *g_in;
  const uint8_t how = in.u8();
  if (how & 0x80) {
    req->status = (how & 1) ? kStatusTimeout : kStatusError;
    return;
  }
  // A received answer holds at least its code byte: the framed links never
  // deliver less.
  const size_t want = 1 + in.u16() % kRspPktMax;
  const size_t n = std::max<size_t>(1, in.take(req->rx_buf + kPktOffset, want));
  // Most answers repeat the request's code, as the handset does.
  if ((how & 0x40) == 0 && n > 0) req->rx_buf[kPktOffset] = req->tx_buf[kPktOffset];
  req->rx_len = static_cast<uint16_t>(n);
  req->status = kStatusReceived;
  fuzz::poison_tail(req->rx_buf, kPktOffset + n, kRspMsgSize);
  poisoned.push_back(req->rx_buf);
}

// A log record of avail bytes in a heap block of exactly that size.
template <typename Rec, typename Read>
void record(fuzz::input& in, Read read) {
  const size_t avail = std::min<size_t>(in.u8(), in.n);
  std::vector<uint8_t> bytes(in.p, in.p + avail);
  in.p += avail;
  in.n -= avail;
  Rec r{};
  uint8_t* block = new uint8_t[avail ? avail : 1];
  if (avail) std::memcpy(block, bytes.data(), avail);
  read(block, avail, r);
  delete[] block;
}

}  // namespace

// The request clears its response buffer before it goes out, a write over the
// marks of the previous answer that the harness cannot lift first: the
// clearing functions go unchecked, every load of the code stays checked.
extern "C" const char* __asan_default_options() {
  return "replace_intrin=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  poll_exchange = exchange;
  field_build_text_lines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input in{data, size};
  g_in = &in;
  const uint8_t setup = in.u8();
  set_kv_model(setup % 6);
  sleep_status = (setup >> 3) & 1;
  digital_mode = (setup >> 4) & 1;
  cur_scrn_g = (setup & 0x20) ? kScrStatusCam : kScrStatus;
  level_cnt = static_cast<uint16_t>(in.u8() % kMsgLevels);
  while (in.n > 0) {
    switch (in.u8() % 9) {
      case 0:
        update_status();
        break;
      case 1:
        get_mobile_ver();
        break;
      case 2:
        update_phone_state();
        break;
      case 3:
        msg_func(0);
        break;
      case 4:
        mark_get();
        break;
      case 5:
        time_func(0, &fld_time);
        break;
      case 6: {
        // A format string and arguments straight into the expansion.
        char text[kMsgFmtChars + 8];
        const size_t fmt_len = std::min<size_t>(in.u8() % (kMsgFmtChars + 1), in.n);
        char* fmt = new char[fmt_len ? fmt_len : 1];
        in.take(reinterpret_cast<uint8_t*>(fmt), fmt_len);
        uint32_t args[3] = {in.u32(), in.u32(), in.u32()};
        msg_format_expand(text, fmt, fmt_len, args, in.u8() % 4);
        delete[] fmt;
        break;
      }
      case 7: {
        srch_rec_type s{};
        fing_rec_type f{};
        bool have_s = false, have_f = false;
        record<srch_rec_type>(in, [&](const uint8_t* b, size_t n, srch_rec_type&) {
          have_s = srch_rec_read(b, n, s);
        });
        record<fing_rec_type>(in, [&](const uint8_t* b, size_t n, fing_rec_type&) {
          have_f = fing_rec_read(b, n, f);
        });
        if (have_s && have_f) do_stat_fing(&f, &s);
        if (have_s) srch_pwr(s);
        break;
      }
      case 8:
        do_next_scrn_action(cur_scrn_g);
        break;
    }
    unpoison_all();
  }
  return 0;
}
