/*
 * Reads and clears the handset's error records and sends the two SER commands, turning each answer
 * into result lines. Every command writes its code at kPktOffset, calls com_exchange and shows the
 * failure lines unless ctl_ok accepts the answer. The error commands use req_msg and rsp_msg; the
 * SER commands use the action buffers. For a report, the received length travels with the packet,
 * so whole fields are shown as far as they arrived and act_show_short ends a cut answer.
 */
#include "script/act_err.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "script/act_all.h"
#include "script/act_test.h"
#include "script/ctl_link.h"
#include "script/kvscript.h"

namespace {

// An answer is the code and two 16-bit counts (5 bytes), then 20 records of 13 bytes: 265 in all,
// the length act_err_get asks for.
constexpr size_t kErrRecords = 20, kErrFirst = 5, kErrRecord = 13;

void result(const char* text) { script_disp(text, kColResult); }

// One error record on 74 blanks; the line ends after the fatal mark.
void err_record_show(const uint8_t* rec) {
  char text[80];
  memset(text, ' ', sizeof text);
  char num[8];
  // Formatted aside and copied without its terminator, which would otherwise end the line before
  // the later columns.
  snprintf(num, sizeof num, "%2X", unsigned{rec[0]});
  memcpy(text + 5, num, 2);
  snprintf(num, sizeof num, "%2X", unsigned{rec[1]});
  memcpy(text + 20, num, 2);
  // The name ends at a zero byte or after eight characters, so it reaches column 41 at most and
  // stays clear of the line number at 46.
  for (size_t i = 0; i < 8 && rec[2 + i] != 0; ++i) {
    text[34 + i] = rec[2 + i] < 0x20 ? ' ' : static_cast<char>(rec[2 + i]);
  }
  const unsigned line = LeView(rec, kErrRecord).u16(10).value_or(0);
  snprintf(text + 46, sizeof text - 46, "%04u%s", line, rec[12] ? " F" : " NF");
  result(text);
}

}  // namespace

void err_get_show(const uint8_t* packet, size_t length) {
  // Without both counts nothing can be said, not even "No errors".
  if (length < kErrFirst) {
    act_show_short();
    return;
  }
  char text[48];
  const uint16_t logged = LeView(packet, length).u16(1).value_or(0);
  snprintf(text, sizeof text, "The total logged messages : %04X", unsigned{logged});
  result(text);
  snprintf(text, sizeof text, "The total ignored messages : %04X",
           unsigned{LeView(packet, length).u16(3).value_or(0)});
  result(text);
  // With nothing logged, the records are not looked at, so their absence is no error.
  if (logged == 0) {
    result("No errors");
    return;
  }
  result("Storage addr    The err cnt    File code    Line #");
  for (size_t i = 0; i < kErrRecords; ++i) {
    const size_t at = kErrFirst + i * kErrRecord;
    if (at + kErrRecord > length) {
      act_show_short();  // the records past here did not arrive
      return;
    }
    // A record whose second byte, the error count, is 0 is skipped as unused.
    if (packet[at + 1] != 0) err_record_show(packet + at);
  }
}

void act_err_get() {
  req_msg[kPktOffset] = kCodeErrGet;
  const ctl_reply r = com_exchange(&act_req, req_msg, 1, rsp_msg, 265);
  if (!ctl_ok(r, rsp_msg, kCodeErrGet)) {
    act_show_failure(r, rsp_msg);
    return;
  }
  err_get_show(rsp_msg + kPktOffset, r.rx_len);
}

void act_err_clr(uint32_t index) {
  const uint8_t i = static_cast<uint8_t>(index);
  // The values let through are 0 to 19, one for each of the 20 records, and 255.
  if (i > 19 && i != 255) {
    script_disp("The storage address value is out of range", kColWarning);
    return;
  }
  req_msg[kPktOffset] = kCodeErrClr;
  req_msg[kPktOffset + 1] = i;
  const ctl_reply r = com_exchange(&act_req, req_msg, 2, rsp_msg, 2);
  if (ctl_ok(r, rsp_msg, kCodeErrClr)) {
    result("Err clr processed by NUVA");
  } else {
    act_show_failure(r, rsp_msg);
  }
}

void act_ser_reset() {
  act_req_buf[kPktOffset] = kCodeSerReset;
  const ctl_reply r = com_exchange(&act_req, act_req_buf, 1, act_rsp_buf, 1);
  if (ctl_ok(r, act_rsp_buf, kCodeSerReset)) {
    result("Successful SER_RESET");
  } else {
    act_show_failure(r, act_rsp_buf);
  }
}

void act_ser_report() {
  constexpr const char* kLabels[] = {
      "Total Frame count : ", "Full rate         : ", "Half rate         : ",
      "Quarter rate      : ", "Eighth rate       : ",
  };
  act_req_buf[kPktOffset] = kCodeSerReport;
  const ctl_reply r = com_exchange(&act_req, act_req_buf, 1, act_rsp_buf, 21);
  if (!ctl_ok(r, act_rsp_buf, kCodeSerReport)) {
    act_show_failure(r, act_rsp_buf);
    return;
  }
  const uint8_t* packet = act_rsp_buf + kPktOffset;
  for (size_t i = 0; i < std::size(kLabels); ++i) {
    // Five 32-bit counters follow the code byte, at 1, 5, 9, 13 and 17, which makes up the 21
    // bytes asked for.
    const size_t at = 1 + 4 * i;
    if (at + 4 > r.rx_len) {
      act_show_short();
      return;
    }
    char text[40];
    // The counters are shown as signed numbers, so one with its top bit set appears negative.
    snprintf(text, sizeof text, "%s%10d", kLabels[i],
             static_cast<int32_t>(LeView(packet, r.rx_len).u32(at).value_or(0)));
    result(text);
  }
}
