/*
 * Builds request packets in one shared buffer, sends them and turns the answers into lines on the
 * screen. For the memory and port commands a builder writes the packet and gives back its code and
 * both lengths, exchange sends it, and only an answer that echoes the code counts as success. The
 * buffers and act_req exist once and carry no lock, so an exchange has to finish before the next
 * request is built. The waits loop on signals of the calling task, with a poll timer that wakes
 * them every few ticks to fetch logs.
 */
#include "script/act_all.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/le_bytes.h"
#include "core/vek.h"
#include "link/kv_com.h"
#include "log/kvlogint.h"
#include "script/kvscript.h"
#include "script/parse_tables.h"
#include "script/script_hooks.h"

uint8_t act_req_buf[kReqBufSize];
uint8_t act_rsp_buf[kRspBufSize];
diag_req_type act_req;

namespace {

inline constexpr uint16_t kSigPauseWait = 0x0001;  // to the keyboard task
inline constexpr uint16_t kSigPauseDone = 0x0002;  // back from it
// This bit, the poll bit and the pause-done bit are raised on the waiting task and or-ed into one
// wait mask, so each needs a bit of its own.
inline constexpr uint16_t kSigWait = 0x0008;
inline constexpr uint16_t kSigPoll = 0x0040;
inline constexpr uint16_t kPollTicks = 3;
inline constexpr uint16_t kPauseLeadTicks = 30;

TIM_TYP wait_timer;
TIM_TYP poll_timer;
// The task both timers were last defined for, null before the first wait. A call from the same
// task leaves the timers as they are.
TCB_TYP* timers_task = nullptr;

// The timers belong to the task that first waits (the main task).
void timers_ready() {
  TCB_TYP* self = vek_self();
  if (timers_task == self) return;
  vek_def_timer(&wait_timer, self, kSigWait);
  vek_def_timer(&poll_timer, self, kSigPoll);
  timers_task = self;
}

// Runs on each turn of the wait loops, so log packets keep being collected while a script waits;
// with logging off a turn costs nothing.
void fetch_logs() {
  if (log_active) get_mobile_log();
}

uint8_t* pkt() { return act_req_buf + kPktOffset; }

void put16(uint8_t* at, uint32_t v) { le_put16(at, static_cast<uint16_t>(v)); }

// Address bytes as the handset wants them: offset, then segment.
void put_address(uint8_t* at, uint32_t address) { le_put32(at, address); }

// Appends v in hex at *pos and moves *pos on. snprintf returns the length it wanted, not what it
// wrote, so the new position is held to size - 1, where the terminator sits, and a full buffer
// cuts the text instead of running past it.
void append_hex(char* out, size_t size, size_t* pos, uint32_t v, int digits, bool blank) {
  if (*pos >= size) return;
  const int n = snprintf(out + *pos, size - *pos, blank ? "%0*X " : "%0*X", digits, v);
  if (n > 0) *pos = std::min(size - 1, *pos + static_cast<size_t>(n));
}

// Sends the built request. When the handset echoed the code: true, and *rsp
// views the response as far as it arrived. Otherwise shows the failure.
bool exchange(uint8_t code, const act_lengths& len, LeView* rsp = nullptr) {
  uint16_t rx_len = 0;
  const uint16_t status =
      req_buff_send(act_req_buf, act_rsp_buf, len.request, len.response, &rx_len);
  // The view ends at the received length, so later reads cannot reach bytes an earlier, longer
  // answer left in act_rsp_buf.
  const LeView r(act_rsp_buf + kPktOffset, rx_len);
  // With nothing received u8(0) is empty and compares unequal to any code, so status 3 without a
  // single byte also takes the failure path.
  if (status == kStatusReceived && r.u8(0) == code) {
    if (rsp != nullptr) *rsp = r;
    return true;
  }
  act_show_failure(com_reply{status, rx_len}, act_rsp_buf);
  return false;
}

}  // namespace

uint16_t req_buff_send(uint8_t* request, uint8_t* response, uint16_t request_length,
                       uint16_t response_length, uint16_t* rx_len) {
  const com_reply r = com_exchange(&act_req, request, request_length, response, response_length);
  if (rx_len != nullptr) *rx_len = r.rx_len;
  return r.status;
}

void disp_com_result(uint16_t status) {
  const char* text = nullptr;
  // clang-format off
  switch (status) {
    case 0: text = "Buffer is queued - SHOULD NOT OCCUR!"; break;
    case 1: text = "Buffer is being sent - SHOULD NOT OCCUR!"; break;
    case 2: text = "Buffer has been sent - SHOULD NOT OCCUR!"; break;
    // A received answer gets no status text: when its code is a rejection, act_show_failure adds
    // the line that explains it.
    case 3: return;
    case 4: text = "There was an error (bad crc, bad length, etc)"; break;
    case 5: text = "There was a timeout (no response received)"; break;
    default: text = "EEEEK!  Undefined status was given!"; break;
  }
  // clang-format on
  script_disp(text, kColWarning);
}

const char* bad_packet_func(uint8_t code) {
  // clang-format off
  switch (code) {
    case 19: return "NUVA cannot recognize this command.";
    case 20: return "Incorrect or inconsistent parameters in command.";
    case 21: return "Invalid length for this command.";
    case 22: return "NUVA cannot accept this command from this device.";
    case 23: return "Error in NUVA/VOC transaction.";
    case 24: return "NUVA is not in proper mode (online/offline) for this command.";
    case 66: return "Invalid nv_read/write, because SPC code has not been entered correctly";
    default: break;
  }
  // clang-format on
  static char text[40];
  // The text lives in a static buffer and is overwritten by the next unlisted code, so show or
  // copy it before calling again. Codes below 10 are padded with a blank: 8 gives "NUVA:  8".
  snprintf(text, sizeof text, "Error response from NUVA: %2u", code);
  return text;
}

// Copies the terminator too, so destination needs room for one byte more than the length returned.
size_t str_format(char* destination, const char* text) {
  const size_t n = strlen(text);
  memcpy(destination, text, n + 1);
  return n;
}

void act_show_short() { disp_com_result(kStatusError); }

// Reads the code byte straight from the buffer without knowing how much arrived; use the com_reply
// form when the length is known.
void act_show_failure(uint16_t status, const uint8_t* response) {
  disp_com_result(status);
  // A time-out brought no response, so there is no code to explain: the
  // buffer still holds an earlier exchange's.
  if (status == kStatusTimeout) return;
  script_disp(bad_packet_func(response[kPktOffset]), kColWarning);
}

void act_show_failure(const com_reply& reply, const uint8_t* response) {
  // A time-out is let through although it has no bytes either, because the other form has its own
  // text for it and stops before reading the code.
  if (reply.rx_len == 0 && reply.status != kStatusTimeout) {
    act_show_short();  // not even a code arrived
  } else {
    act_show_failure(reply.status, response);
  }
}

// The wait timer marks the end by raising kSigWait, while the poll timer breaks the sleep every 3
// ticks for a log fetch. Both signals are cleared at the end so that the next wait does not start
// with one already set.
void tick_wait(uint16_t ticks) {
  timers_ready();
  TCB_TYP* self = vek_self();
  // A signal left from an earlier wait would end this one at once, so it goes before the timer is
  // set.
  vek_clr_sigs(self, kSigWait);
  vek_set_timer(&wait_timer, ticks);
  while ((vek_get_sigs(self) & kSigWait) == 0) {
    fetch_logs();
    vek_timed_wait(kSigWait | kSigPoll, &poll_timer, kPollTicks);
  }
  vek_clr_timer(&poll_timer);
  vek_clr_sigs(self, kSigWait | kSigPoll);
}

void act_wait(uint32_t seconds) {
  // The tick count is held in 16 bits; longer waits are cut to the longest
  // one that fits (222 seconds) rather than wrapping to a short one.
  const uint32_t ticks = seconds * kTicksPerSecond;
  // The test is on the seconds, not the product, which could itself wrap in 32 bits. 222 seconds
  // give 65268 ticks, while 223 would need 65562 and get 65535.
  tick_wait(seconds > 0xFFFFu / kTicksPerSecond ? 0xFFFFu : static_cast<uint16_t>(ticks));
}

void act_pause() {
  TCB_TYP* key_task = script_env.key_task();
  // Without a keyboard task nothing could end the pause.
  if (key_task == nullptr) return;
  // Logs are fetched during this lead time as well, and the banner appears only after it.
  tick_wait(kPauseLeadTicks);
  timers_ready();
  TCB_TYP* self = vek_self();
  script_view.pause_banner(true);
  vek_set_sigs(key_task, kSigPauseWait);
  vek_clr_sigs(self, kSigPauseDone);
  // No timer ends this loop: it runs until the keyboard task answers with kSigPauseDone, and the
  // poll timer only keeps the log fetches going.
  while ((vek_get_sigs(self) & kSigPauseDone) == 0) {
    fetch_logs();
    vek_timed_wait(kSigPauseDone | kSigPoll, &poll_timer, kPollTicks);
  }
  vek_clr_timer(&poll_timer);
  vek_clr_sigs(self, kSigPauseDone | kSigPoll);
  script_view.pause_banner(false);
}

// Writes the request at the packet start and caps the count to what one answer can carry: 16 data
// bytes after a 7-byte head for memory, 32 after a 4-byte head for NV. A larger count is cut, not
// split over several requests.
uint8_t peek_build(int type, uint32_t address, uint32_t count, act_lengths* len) {
  uint8_t* b = pkt();
  switch (type) {
    case kPkByte:
    case kPkWord:
    case kPkDword: {
      const uint32_t most = type == kPkByte ? 16 : type == kPkWord ? 8 : 4;
      // Relies on the byte, word and double word types being 0, 1 and 2, which gives codes 2, 3
      // and 4.
      b[0] = static_cast<uint8_t>(2 + type);
      put_address(b + 1, address);
      put16(b + 5, std::min(count, most));
      *len = {7, 23};
      return b[0];
    }
    case kPkNvByte:
    case kPkNvWord:
    case kPkNvDword: {
      const uint32_t unit = type == kPkNvByte ? 1 : type == kPkNvWord ? 2 : 4;
      b[0] = 17;
      put16(b + 1, address);
      // The product is taken in 64 bits, since 4 times a huge count would wrap in 32 and slip
      // under the cap. Twenty words make 40 bytes and are cut to 32.
      b[3] = static_cast<uint8_t>(std::min<uint64_t>(uint64_t{unit} * count, 32));
      *len = {4, 36};
      return b[0];
    }
    case kPkVoc:
      b[0] = 13;
      put16(b + 1, address);
      *len = {3, 19};
      return b[0];
    default:
      return kCodeNotServed;
  }
}

// Picks the layout by comparing type with the last memory and last NV type, so the order of the
// type constants matters. Lengths are checked before any value is read, and out is an empty string
// when it returns false.
bool peek_format(int type, LeView r, char* out, size_t size) {
  size_t pos = 0;
  out[0] = 0;
  if (type <= kPkDword) {
    // 16 data bytes from byte 7; the count the handset reports is believed
    // only as far as those bytes reach.
    const int width = 1 << type;
    const uint32_t most = 16u / static_cast<uint32_t>(width);
    const auto reported = r.u16(5);
    if (!reported) return false;
    const uint32_t count = std::min<uint32_t>(*reported, most);
    // One check covers the whole run, so the reads in the loop can be dereferenced without a test.
    // Two words need bytes 7 to 10.
    if (!r.has(7, count * static_cast<uint32_t>(width))) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = 7 + i * static_cast<uint32_t>(width);
      const uint32_t v = width == 1 ? *r.u8(at) : width == 2 ? *r.u16(at) : *r.u32(at);
      append_hex(out, size, &pos, v, width * 2, true);
    }
  } else if (type <= kPkNvDword) {
    const uint32_t width = type == kPkNvByte ? 1 : type == kPkNvWord ? 2 : 4;
    const auto reported = r.u8(3);
    if (!reported) return false;
    const uint32_t length = std::min<uint32_t>(*reported, 32);
    // The length is rounded down to whole items, so 5 reported bytes shown as words need only 4,
    // and the fifth is left out.
    if (!r.has(4, length / width * width)) return false;
    for (uint32_t i = 0; i + width <= length; i += width) {
      const uint32_t at = 4 + i;
      const uint32_t v = width == 1 ? *r.u8(at) : width == 2 ? *r.u16(at) : *r.u32(at);
      append_hex(out, size, &pos, v, static_cast<int>(width * 2), true);
    }
  } else if (type == kPkVoc) {
    const auto word = r.u16(3);
    if (!word) return false;
    append_hex(out, size, &pos, *word, 4, false);
  }
  return true;
}

void act_peek(int type, uint32_t address, uint32_t count) {
  act_lengths len{};
  const uint8_t code = peek_build(type, address, count, &len);
  if (code == kCodeNotServed) return;
  LeView r;
  if (!exchange(code, len, &r)) return;
  // The longest line is 32 NV bytes at three characters each, 96 in all, so it fits with its
  // terminator.
  char line[160];
  if (!peek_format(type, r, line, sizeof line)) {
    act_show_short();
    return;
  }
  script_disp(line, kColResult);
}

// Pokes one value per request. Values wider than the type lose their high bits: a byte poke of
// 0x1AB writes 0xAB.
uint8_t poke_build(int type, uint32_t address, uint32_t value, act_lengths* len) {
  uint8_t* b = pkt();
  switch (type) {
    case kPkByte:
    case kPkWord:
    case kPkDword:
      b[0] = static_cast<uint8_t>(5 + type);
      put_address(b + 1, address);
      // Stays 1 for each memory width, because the code already tells the width; the NV forms
      // share code 18 and give the size in bytes in byte 3.
      b[5] = 1;
      if (type == kPkByte) b[6] = static_cast<uint8_t>(value);
      if (type == kPkWord) put16(b + 6, value);
      if (type == kPkDword) le_put32(b + 6, value);
      *len = type == kPkDword ? act_lengths{14, 14} : act_lengths{10, 10};
      return b[0];
    case kPkNvByte:
      b[0] = 18;
      put16(b + 1, address);
      b[3] = 1;
      b[4] = static_cast<uint8_t>(value);
      *len = {36, 36};
      return b[0];
    case kPkNvWord:
      // High byte first here, unlike the double word.
      b[0] = 18;
      put16(b + 1, address);
      b[3] = 2;
      // 0x1234 goes out as 12 34 here, while the memory word above sends it as 34 12.
      b[4] = static_cast<uint8_t>(value >> 8);
      b[5] = static_cast<uint8_t>(value);
      *len = {36, 36};
      return b[0];
    case kPkNvDword:
      b[0] = 18;
      put16(b + 1, address);
      b[3] = 4;
      le_put32(b + 4, value);
      *len = {36, 36};
      return b[0];
    case kPkVoc:
      b[0] = 14;
      put16(b + 1, address);
      put16(b + 3, value);
      *len = {5, 5};
      return b[0];
    default:
      return kCodeNotServed;
  }
}

void act_poke(int type, uint32_t address, uint32_t value) {
  act_lengths len{};
  const uint8_t code = poke_build(type, address, value, &len);
  if (code == kCodeNotServed) return;
  // A failure needs no branch, since exchange has already shown its lines.
  if (exchange(code, len)) script_disp("Successful poke", kColResult);
}

// Refuses other types before touching the buffer or *len, so the caller must look at the code
// first. Only the low 16 bits of port are sent.
uint8_t inp_build(int type, uint32_t port, act_lengths* len) {
  if (type != kPkByte && type != kPkWord) return kCodeNotServed;
  uint8_t* b = pkt();
  b[0] = static_cast<uint8_t>(type == kPkByte ? 10 : 11);
  put16(b + 1, port);
  *len = {3, static_cast<uint16_t>(type == kPkByte ? 4 : 5)};
  return b[0];
}

void act_inp(int type, uint32_t port) {
  act_lengths len{};
  const uint8_t code = inp_build(type, port, &len);
  if (code == kCodeNotServed) {
    script_disp("Can't do that kind of inp.", kColWarning);
    return;
  }
  LeView r;
  if (!exchange(code, len, &r)) return;
  // Both widths end up in one optional, so a single test catches an answer cut before its value,
  // such as a word with only its low byte.
  const std::optional<uint16_t> value =
      type == kPkByte ? std::optional<uint16_t>(r.u8(3)) : r.u16(3);
  if (!value) {
    act_show_short();
    return;
  }
  char line[8];
  snprintf(line, sizeof line, type == kPkByte ? "%02X" : "%04X", unsigned{*value});
  script_disp(line, kColResult);
}

// The value follows the port at byte 3, and the answer is expected to be as long as the request: 4
// bytes for a byte, 5 for a word.
uint8_t outp_build(int type, uint32_t port, uint32_t value, act_lengths* len) {
  if (type != kPkByte && type != kPkWord) return kCodeNotServed;
  uint8_t* b = pkt();
  put16(b + 1, port);
  if (type == kPkByte) {
    b[0] = 8;
    b[3] = static_cast<uint8_t>(value);
    *len = {4, 4};
  } else {
    b[0] = 9;
    put16(b + 3, value);
    *len = {5, 5};
  }
  return b[0];
}

void act_outp(int type, uint32_t port, uint32_t value) {
  act_lengths len{};
  const uint8_t code = outp_build(type, port, value, &len);
  if (code == kCodeNotServed) {
    script_disp("Can't do that kind of outp", kColWarning);
    return;
  }
  if (exchange(code, len)) script_disp("Successful outp", kColResult);
}
