// The handset control commands that send a request and show a fixed line.
#include "script/act_ctl.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "core/settings.h"
#include "script/act_all.h"
#include "script/ctl_link.h"
#include "script/kvscript.h"

bool ctl_keypad_locked = false;

namespace {

// A packet starts kPktOffset bytes into its buffer, with the command code or the answer's first
// byte at index 0. Fields are written through req and read through rsp, while com_exchange and
// ctl_ok are given the whole buffer.
uint8_t* const req = act_req_buf + kPktOffset;
const uint8_t* const rsp = act_rsp_buf + kPktOffset;

// Sends the request built in the action buffer. On success returns true and
// the readable response length; otherwise shows the two failure lines.
bool send(uint8_t code, uint16_t request_length, uint16_t response_length,
          size_t* length = nullptr) {
  // Callers fill in their fields from byte 1 before they call. request_length counts this code
  // byte too, so act_mode passes 3 for the code and a 16-bit mode.
  req[0] = code;
  const ctl_reply r =
      com_exchange(&act_req, act_req_buf, request_length, act_rsp_buf, response_length);
  // The answer is checked against the code just sent. On failure length is left untouched, which
  // is why callers start theirs at 0 and read it only after success.
  if (ctl_ok(r, act_rsp_buf, code)) {
    if (length != nullptr) *length = r.rx_len;
    return true;
  }
  act_show_failure(r, act_rsp_buf);
  return false;
}

void result(const char* text) { script_disp(text, kColResult); }

}  // namespace

void act_mode(uint32_t mode) {
  le_put16(req + 1, static_cast<uint16_t>(mode));
  if (send(kCodeMode, 3, 3)) result("Successful mode change");
}

// A null text counts as no digits, and copying stops at 32, the room act_dial leaves in its
// request. With "555-1234" the dash is dropped, out gets 5551234 and the count is 7.
size_t dial_digits(const char* text, uint8_t* out) {
  size_t n = 0;
  for (const char* p = text; p != nullptr && *p != '\0' && n < 32; ++p) {
    if (*p >= '0' && *p <= '9') out[n++] = static_cast<uint8_t>(*p);
  }
  return n;
}

// The request is 36 bytes: code, digit count, 32 digit places and a 16-bit option. The option
// stays at byte 34 (2 + 32) however few digits were given.
void act_dial(const char* digits, uint32_t option) {
  req[1] = static_cast<uint8_t>(dial_digits(digits, req + 2));
  le_put16(req + 34, static_cast<uint16_t>(option));
  if (send(kCodeDial, 36, 1)) result("DIAL DONE");
}

void act_dial_end() {
  if (send(kCodeDialEnd, 1, 1)) result("DIAL_END DONE");
}

void act_key_lock(uint32_t lock) {
  le_put16(req + 1, static_cast<uint16_t>(lock));
  if (!send(kCodeKeyLock, 3, 3)) return;
  // A failed request has already returned, so the flag keeps its former value. A lock argument of
  // 0 means locked, the reverse of the flag's own sense.
  ctl_keypad_locked = lock == 0;
  result(ctl_keypad_locked ? "Keypad locked" : "Keypad unlocked");
}

void act_key(uint32_t code, uint32_t hold) {
  req[1] = hold ? 1 : 0;
  req[2] = static_cast<uint8_t>(code);
  if (send(kCodeKey, 3, 3)) result("KEY DONE");
}

void act_multi_addr(uint32_t address) {
  char text[64];
  if (address == 0) {
    multi_ok = 0;
    hdlc_addr_search_status = 0;
    result("Multidrop disabled.");
    return;
  }
  // The argument is unsigned, so a -1 in a script arrives as a huge value and is refused here,
  // before the current settings are touched.
  if (address > 255) {
    script_disp("Multidrop address out of range. (1-255)", kColWarning);
    return;
  }
  multi_ok = 1;
  hdlc_addr_search_status = 0;
  tx_hdlc_addr_g = static_cast<uint8_t>(address);
  snprintf(text, sizeof text, "%s%03u",
           address == 255 ? "Sending broadcast messages; address: "
                          : "Sending messages to mobile address: ",
           static_cast<unsigned>(address));
  result(text);
}

void act_multi_addr_get() {
  if (!multi_ok) {
    result("Multidrop disabled (no address)");
    return;
  }
  char text[64];
  snprintf(text, sizeof text, "Sending messages to mobile address: %03u", unsigned{tx_hdlc_addr_g});
  result(text);
}

// Turns multidrop on with the search flag set. It keeps the address last stored and shows no line.
void act_multi_addr_srch() {
  multi_ok = 1;
  hdlc_addr_search_status = 1;
}

void act_get_screen() {
  const uint16_t model = get_kv_model();
  // These models have no entry in the layout table of get_screen_show, so they are refused before
  // anything is sent.
  if (model == 2 || model == 3 || model == 5) {
    script_disp("Invalid command for this model", kColWarning);
    return;
  }
  size_t length = 0;
  if (send(kCodeGetScreen, 1, 107, &length)) get_screen_show(model, rsp, length);
}

void act_seq_nums() {
  if (send(kCodeSeqNums, 1, 1)) result("Sequence Number Request Successful");
}

void act_sleep(const char* text) {
  // A negative result stands for a text that is neither ON nor OFF; otherwise the value goes
  // straight into the request.
  const int on = ctl_on_off(text);
  if (on < 0) {
    warning("SLEEP: Usage SLEEP ON|OFF", nullptr);
    return;
  }
  req[1] = static_cast<uint8_t>(on);
  if (send(kCodeSleep, 2, 1)) result("Sleep Request Successful");
}

void act_timestamp() {
  size_t length = 0;
  if (send(kCodeTimestamp, 1, 9, &length)) timestamp_show(rsp, length);
}

void act_spc(const char* digits) {
  if (digits == nullptr || strlen(digits) != 6) {
    script_disp("6 digit string expected, characters 0..9 only", kColWarning);
    return;
  }
  // The length test above guarantees that all six characters can be read.
  for (int i = 0; i < 6; ++i) {
    if (digits[i] < '0' || digits[i] > '9') {
      script_disp("Bad characters in security code...0 to 9 only", kColWarning);
      return;
    }
  }
  memcpy(req + 1, digits, 6);
  size_t length = 0;
  const bool ok = send(kCodeSpc, 7, 2, &length);
  // The code is a secret: it does not stay in the shared buffer for later
  // requests to carry or show.
  memset(req + 1, 0, 6);
  if (!ok) return;
  // Byte 1 is absent when only the code byte arrived. Testing for that first keeps a cut-off
  // answer from being shown as a refused code, which is a byte of 0.
  const std::optional<uint8_t> accepted = LeView(rsp, length).u8(1);
  if (!accepted) {
    act_show_short();  // the answer does not say whether the code was taken
  } else if (*accepted != 0) {
    result("Successfully sent the correct SPC - SP is unlocked");
  } else {
    script_disp("Sent the incorrect SPC - SP is still locked", kColWarning);
    script_disp("Comm with phone will be timed out for 10 secs", kColWarning);
  }
}

void act_phone_state() {
  size_t length = 0;
  if (send(kCodePhoneState, 1, 4, &length)) phone_state_show(rsp, length);
}

void act_pilot_sets() {
  size_t length = 0;
  if (send(kCodePilotSets, 1, 134, &length)) pilot_sets_show(rsp, length);
}

void act_to_data_mode() {
  size_t length = 0;
  if (!send(kCodeToDataMode, 1, 2, &length)) return;
  const std::optional<uint8_t> changed = LeView(rsp, length).u8(1);
  if (!changed) {
    act_show_short();
    return;
  }
  result(*changed != 0 ? "Successful cmd: Serial Mode changed to Data Mode"
                       : "Successful cmd: Serial Mode NOT changed to Data Mode");
}
