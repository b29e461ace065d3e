#include "position/kv_ser.h"

#include <cstring>

#include "core/le_bytes.h"
#include "core/settings.h"
#include "link/ser_com.h"
#include "log/kvlogint.h"
#include "log/log_file_format.h"
#include "log/xms_log.h"
#include "position/nav_nmea.h"

uint8_t etak_buff[kGpsMsgBytes];
uint16_t exact_buff_size = kEtakMsgBytes;
int16_t speed = 0;
uint8_t new_speed = 0;
char gps_speed[4] = {};
uint16_t etak_pkts = 0;
uint16_t ser_bad_pkts = 0;
uint8_t elog[43];
TCB_TYP etak_task;
TIM_TYP etak_timer;

namespace {

constexpr uint16_t kSigMsgOrTimer = kSigNavEnd | kSigEtakTimer;
constexpr uint32_t kEtakRate = 2400;
constexpr uint32_t kGpsRate = 4800;
constexpr uint8_t kEtakReq[] = {0x1B, 0x5D, 0x32};             // ESC "]2"
constexpr uint8_t kGpsReq[] = {0x3E, 0x71, 0x70, 0x76, 0x3C};  // ">qpv<"

nmea_unit nmea;

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The speed characters of a message of the right size.
bool speed_field_sound() {
  if (is_gps || nav_nmea)
    return digit(etak_buff[26]) && digit(etak_buff[27]) && digit(etak_buff[28]);
  return (etak_buff[24] == '+' || etak_buff[24] == '-') && digit(etak_buff[25]) &&
         digit(etak_buff[26]) && digit(etak_buff[28]);
}

void count_miss() {
  ++ser_bad_pkts;
  new_speed = 0;
}

// A good message in etak_buff: the speed, the counters and the record.
void take_message() {
  if (is_gps || nav_nmea) {
    std::memcpy(gps_speed, etak_buff + 26, 3);
    gps_speed[3] = '\0';
    const int mph =
        100 * (etak_buff[26] - '0') + 10 * (etak_buff[27] - '0') + (etak_buff[28] - '0');
    speed = static_cast<int16_t>(mph * 8 / 5);
  } else {
    // Tenths of a metre per second; the separator at 27 is skipped.
    int32_t v = 100 * (etak_buff[25] - '0') + 10 * (etak_buff[26] - '0') + (etak_buff[28] - '0');
    if (etak_buff[24] == '-') v = -v;
    speed = static_cast<int16_t>(v * 36 / 100);
  }
  new_speed = 1;
  ser_bad_pkts = 0;
  if (!log_active) return;
  if (is_gps || nav_nmea) {
    if (log_mask_g & (1u << kLogBitGps)) gps_log();
  } else if (log_mask_g & (1u << kLogBitEtak)) {
    etak_log();
  }
}

// The NMEA receiver talks on its own, sentence after sentence. The port
// wakes the task at each line feed and keeps a line feed only where no CR
// came before it, so the bytes taken from the ring are cut into sentences
// here: at each CR or line feed, and before each "$" (a sentence whose CR LF
// was lost ends there). A sentence still arriving stays in nmea_acc for the
// next wake. A fix is taken as the GPS answer; no fix, a bad sentence or a
// line the port dropped is a miss; other sentences are passed over.
uint8_t nmea_acc[kNmeaMaxChars];
size_t nmea_len = 0;

// One sentence; true when it counted (a fix, a miss or a bad one).
bool take_sentence(const uint8_t* p, size_t n) {
  if (n == 0) return false;
  char msg[kTaipPvChars];
  const nmea_result r = nmea.take(p, n, msg);
  if (r == nmea_result::fix) {
    std::memcpy(etak_buff, msg, kTaipPvChars);
    ++etak_pkts;
    take_message();
    return true;
  }
  if (r == nmea_result::miss || r == nmea_result::bad) {
    count_miss();
    return true;
  }
  return false;
}

// Everything in the ring; false when nothing counted yet.
bool take_nmea() {
  bool counted = false;
  for (uint16_t d = com_rx_dropped(); d > 0; --d) {
    count_miss();
    counted = true;
  }
  for (uint16_t c = com_getch(); c != 0xFFFF; c = com_getch()) {
    const auto b = static_cast<uint8_t>(c);
    if (b == '$' && nmea_len > 0) {
      counted |= take_sentence(nmea_acc, nmea_len);
      nmea_len = 0;
    }
    if (b == '\r' || b == '\n') {
      counted |= take_sentence(nmea_acc, nmea_len);
      nmea_len = 0;
      continue;
    }
    if (nmea_len == sizeof nmea_acc) {
      // Longer than a sentence may be: bad, and what follows starts afresh.
      count_miss();
      counted = true;
      nmea_len = 0;
    }
    nmea_acc[nmea_len++] = b;
  }
  return counted;
}

}  // namespace

void send_etak_req() {
  for (uint8_t b : kEtakReq) com_putch(b);
}

void send_gps_req() {
  for (uint8_t b : kGpsReq) com_putch(b);
}

bool read_data() {
  uint16_t count = 0;
  com_rxchk(&count);
  if (count != exact_buff_size) {
    com_rx_flush();
    count_miss();
    return false;
  }
  for (uint16_t i = 0; i < count; ++i) etak_buff[i] = static_cast<uint8_t>(com_getch());
  if (!speed_field_sound()) {
    com_rx_flush();
    count_miss();
    return false;
  }
  new_speed = 1;
  ++etak_pkts;
  return true;
}

void etak_log() {
  std::memcpy(elog + 12, etak_buff, 11);
  std::memcpy(elog + 23, etak_buff + 12, 11);
  std::memcpy(elog + 34, etak_buff + 24, 5);
  log_record(elog, kEtakRecBytes);
}

void gps_log() {
  std::memcpy(elog + 12, etak_buff + 4, 5);  // time of day
  elog[17] = 0;
  std::memcpy(elog + 18, etak_buff + 17, 9);  // longitude
  std::memcpy(elog + 27, etak_buff + 9, 8);   // latitude
  std::memcpy(elog + 35, etak_buff + 29, 3);  // heading
  std::memcpy(elog + 38, etak_buff + 26, 3);  // speed
  elog[41] = etak_buff[32];                   // source
  elog[42] = etak_buff[33];                   // age
  log_record(elog, kGpsRecBytes);
}

void etak_func(uint32_t) {
  const bool gps = is_gps || nav_nmea;
  std::memset(elog, 0, sizeof elog);
  le_put16(elog, static_cast<uint16_t>(gps ? kGpsRecBytes : kEtakRecBytes));
  le_put16(elog + 2, static_cast<uint16_t>(kLogCodeBase + (gps ? kLogBitGps : kLogBitEtak)));
  ser_bad_pkts = 0;
  etak_pkts = 0;
  TCB_TYP* self = vek_self();
  vek_def_timer(&etak_timer, self, kSigEtakTimer);
  const bool polls = !gps_rx_only && !nav_nmea;
  nmea = nmea_unit{};
  nmea_len = 0;
  for (;;) {
    vek_clr_sigs(self, kSigMsgOrTimer);
    vek_set_timer(&etak_timer, kEtakPollTicks);
    if (polls) {
      // The period, then the poll; the answer has a period of its own.
      vek_wait(kSigEtakTimer);
      vek_clr_sigs(self, kSigMsgOrTimer);
      vek_set_timer(&etak_timer, kEtakPollTicks);
      if (is_gps) {
        send_gps_req();
      } else {
        send_etak_req();
      }
    }
    for (;;) {
      const uint16_t got = vek_wait(kSigMsgOrTimer);
      if (got & kSigNavEnd) {
        vek_clr_sigs(self, kSigNavEnd);
        if (nav_nmea) {
          // Sentences without a fix or a miss wait on within the period.
          if (!take_nmea()) continue;
        } else if (read_data()) {
          take_message();
        }
      } else {
        vek_clr_sigs(self, kSigEtakTimer);
        count_miss();
      }
      break;
    }
    // An NMEA sentence still arriving stays for the next pass.
    if (!nav_nmea) com_rx_flush();
  }
}

void serial_com_init() {
  exact_buff_size = is_gps || nav_nmea ? kGpsMsgBytes : kEtakMsgBytes;
  etak_com_init(nav_nmea ? nav_nmea_rate : is_gps ? kGpsRate : kEtakRate);
  ser_com_task_g = &etak_task;
  vek_def_task(&etak_task, nullptr, kEtakStackWords, kEtakPri, etak_func, 0);
}

void serial_com_kill() {
  com_kill();
  ser_com_task_g = nullptr;
}
