/*
 * Asks the handset for its time, keeps the raw stamp in ts and turns it into a screen field's text
 * and attribute.
 */
#include "screen/kv_time.h"

#include <cstring>

#include "core/kv_poll.h"
#include "nv/kv_clk.h"
#include "screen/kv_field.h"

qword ts = {};

namespace {
constexpr uint8_t kCmdTime = 0x1D;
constexpr uint16_t kUnitsPerChip = 32768;
constexpr uint16_t kUnitsPerSec = 1600;
}  // namespace

uint64_t cdma_time_secs(const qword& time, uint16_t* frac) {
  qword q;
  // A stamp of 78643200 gives 2400 here, then 1 second with a remainder of 800.
  qw_div(q, time, kUnitsPerChip);
  const uint16_t rem = qw_div(q, q, kUnitsPerSec);
  if (frac) *frac = rem;
  return qw_value(q);
}

int cdma_time_format(const qword& time, char* text) {
  const uint64_t secs = cdma_time_secs(time, nullptr);
  if (secs > UINT32_MAX) return 0;
  clk_fmt(static_cast<uint32_t>(secs), text);
  text[17] = '\0';
  return 1;
}

void time_func(int, scr_field_type* field) {
  const uint8_t req[1] = {kCmdTime};
  const poll_rsp r = poll_request(req, 1, 9);
  char* text = reinterpret_cast<char*>(field->data);
  if (r.has(1, 8)) {
    ts = qw_from_bytes(r.p + 1);
    char t[18];
    if (cdma_time_format(ts, t)) {
      std::memcpy(text, t, sizeof t);
      field->vattr = 0x70;
      return;
    }
  } else if (poll_handset_asleep()) {
    field->vattr = 0x78;
    return;
  }
  // Reached when an awake handset gives no usable reply or the seconds exceed 32 bits; a sleeping
  // one leaves the old text standing.
  std::strcpy(text, "?\?/?\?/?? ?\?:?\?:??");
}
