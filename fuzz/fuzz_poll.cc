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
#include "fuzz/fuzz_handset.h"
#include "fuzz/fuzz_util.h"
#include "screen/kv_field.h"
#include "screen/kv_mark.h"
#include "screen/kv_msg.h"
#include "screen/kv_stat.h"
#include "screen/kv_time.h"

namespace {

// A log record of the next input bytes in a heap block of exactly their
// size, which lives as long as the record read from it.
struct record_block {
  uint8_t* block;
  size_t avail;
  explicit record_block(fuzz::input& in) : avail(std::min<size_t>(in.u8(), in.n)) {
    block = new uint8_t[avail ? avail : 1];
    in.take(block, avail);
  }
  ~record_block() { delete[] block; }
  record_block(const record_block&) = delete;
  record_block& operator=(const record_block&) = delete;
};

}  // namespace

// A request clears its response buffer before it goes out, a write over the
// marks of the previous answer that the harness cannot lift first, and a
// failed frame is copied whole for the error screens: memset and memcpy go
// unchecked, every load of the code stays checked.
extern "C" const char* __asan_default_options() { return "replace_intrin=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  field_build_text_lines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input in{data, size};
  fuzz::handset hs(in);
  const uint8_t setup = in.u8();
  set_kv_model(setup % 6);
  sleep_status = (setup >> 3) & 1;
  digital_mode = (setup >> 4) & 1;
  cur_scrn_g = (setup & 0x20) ? kScrStatusCam : kScrStatus;
  level_cnt = static_cast<uint16_t>(in.u8() % kMsgLevels);
  while (in.n > 0) {
    const int sel = in.u8() % 9;
    switch (sel) {
      case 0:
      case 1:
      case 2:
        status_step(sel);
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
        record_block sb(in), fb(in);
        srch_rec_type s{};
        fing_rec_type f{};
        const bool have_s = srch_rec_read(sb.block, sb.avail, s);
        const bool have_f = fing_rec_read(fb.block, fb.avail, f);
        if (have_s && have_f) do_stat_fing(&f, &s);
        if (have_s) srch_pwr(s);
        break;
      }
      case 8:
        do_next_scrn_action(cur_scrn_g);
        break;
    }
    fuzz::handset::unmark();
  }
  return 0;
}
