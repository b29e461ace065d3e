#include "link/ser_com.h"

#include <algorithm>

#include "core/settings.h"
#include "platform/serial_port.h"

com_rx_ring<kSerComRxSize> rx_info;
com_tx_ring<kSerComTxSize> tx_info;
uint16_t spur_count = 0;
TCB_TYP* ser_com_task_g = nullptr;

namespace {

constexpr uint32_t kUartClock = 115200;
constexpr uint32_t kRateMin = 50;
constexpr uint32_t kRateMax = 19200;
constexpr uint32_t kRateFallback = 4800;
constexpr uint8_t kGpsEnd = 0x3C;    // '<' closes a TAIP report
constexpr uint8_t kGpsStart = 0x3E;  // '>' opens one
constexpr uint8_t kEtakEnd = 0x0A;   // line feed closes an Etak line and an NMEA sentence
constexpr uint8_t kNmeaStart = '$';
constexpr uint16_t kNmeaLineMax = 81;  // "$" to CR; the LF makes 82

enum class rx_unit : uint8_t { etak, taip, nmea };

uint8_t end_byte = kEtakEnd;
rx_unit unit = rx_unit::etak;

// The bytes received since the last end byte: how many, how many of them the
// ring took (fewer once it was full), and the last four (newest lowest).
struct rx_run {
  uint16_t len = 0;
  uint16_t kept = 0;
  uint32_t tail = 0;
};
rx_run run;
uint16_t dropped_lines = 0;

void run_store(uint8_t b) {
  if (com_ring_put(rx_info, b)) {
    ++run.kept;
  } else {
    com_count_up(rx_info.overflow);
  }
  com_count_up(run.len);
  run.tail = run.tail << 8 | b;
}

// Takes the run back out of the ring: its bytes are the newest there, unless
// the task has taken some already. True when it had taken none.
bool run_unstore() {
  const uint16_t k = std::min(run.kept, rx_info.cnt);
  com_ring_unput(rx_info, k);
  return k == run.kept;
}

// A TAIP report starts at '>': nothing received since the last '<' can be
// part of it, so it leaves the ring, and a run of noise before a report
// cannot crowd the report out of it.
bool taip_rx_byte(uint8_t b) {
  if (b == kGpsEnd) {
    run = rx_run{};
    return true;
  }
  if (b == kGpsStart) {
    run_unstore();
    run = rx_run{};
  }
  run_store(b);
  return false;
}

// What a "$" cut off may be a sentence whose CR LF was lost: short enough,
// whole, and ending in "*" and two checksum characters, a CR at most after.
bool run_may_be_sentence() {
  if (run.len < 4 || run.len > kNmeaLineMax || run.kept != run.len) return false;
  const auto at = [](int i) { return static_cast<uint8_t>(run.tail >> (8 * i)); };
  return at(2) == '*' || (at(0) == '\r' && at(3) == '*');
}

// A line that cannot be a sentence leaves the ring, so that the next
// sentence finds room in it; it is counted for the task as a bad one. If the
// task has taken its start already, a line feed ends that start instead, and
// the task counts it.
void nmea_drop_run() {
  if (run_unstore()) {
    com_count_up(dropped_lines);
  } else {
    com_ring_put(rx_info, '\n');
  }
}

// NMEA lines: a line feed ends one (after a CR or alone) and wakes the task;
// a line feed alone is kept in the ring as the line's end so that the task
// takes the sentence at once. A line longer than a sentence may be, or cut
// short by a full ring, is dropped at its end: at its line feed, or at the
// "$" that starts the next sentence.
bool nmea_rx_byte(uint8_t b) {
  if (b == kEtakEnd) {
    if (run.len > kNmeaLineMax || run.kept != run.len) {
      nmea_drop_run();
    } else if (run.len > 0 && static_cast<uint8_t>(run.tail) != '\r') {
      if (!com_ring_put(rx_info, b)) com_count_up(rx_info.overflow);
    }
    run = rx_run{};
    return true;
  }
  if (b == kNmeaStart && run.len > 0) {
    if (!run_may_be_sentence()) nmea_drop_run();
    run = rx_run{};
  }
  run_store(b);
  return false;
}

}  // namespace

uint32_t ser_com_rate(uint32_t rate) {
  if (rate < kRateMin || rate > kRateMax) rate = kRateFallback;
  return kUartClock / (kUartClock / rate);
}

uint8_t ser_com_end_byte() {
  // NMEA sentences end in CR LF, as the Etak's lines do.
  return is_gps && !nav_nmea ? kGpsEnd : kEtakEnd;
}

void com_rx_reset() {
  IntLock lock;
  com_ring_reset(rx_info);
  rx_info.overflow = 0;
  end_byte = ser_com_end_byte();
  unit = nav_nmea ? rx_unit::nmea : is_gps ? rx_unit::taip : rx_unit::etak;
  run = rx_run{};
  dropped_lines = 0;
}

void etak_com_init(uint32_t rate) {
  com_rx_reset();
  {
    IntLock lock;
    com_ring_reset(tx_info);
    tx_info.ier_shadow = kComIerRx;
    spur_count = 0;
  }
  serial_open(serial_unit::nav, nav_port, ser_com_rate(rate),
              is_gps || nav_nmea ? serial_parity::none : serial_parity::even,
              serial_client{com_rx_int, com_tx_int});
}

void com_kill() {
  serial_close(serial_unit::nav);
  IntLock lock;
  tx_info.ier_shadow = 0;
}

uint16_t com_putch(uint8_t byte) {
  bool start = false;
  {
    IntLock lock;
    if (!com_ring_put(tx_info, byte)) return 0;
    if (!(tx_info.ier_shadow & kComIerTx)) {
      tx_info.ier_shadow |= kComIerTx;
      start = true;
    }
  }
  if (start) serial_tx_start(serial_unit::nav);
  return 0xFFFF;
}

uint16_t com_getch() {
  IntLock lock;
  return com_ring_get(rx_info);
}

const uint8_t* com_rxchk(uint16_t* count) {
  IntLock lock;
  *count = rx_info.cnt;
  return &rx_info.data[rx_info.rd];
}

uint16_t com_txchk() {
  IntLock lock;
  return tx_info.cnt;
}

void com_rx_flush() {
  IntLock lock;
  com_ring_reset(rx_info);
  run = rx_run{};
}

uint16_t com_rx_dropped() {
  IntLock lock;
  const uint16_t n = dropped_lines;
  dropped_lines = 0;
  return n;
}

void com_rx_int(const uint8_t* p, size_t n) {
  IntLock lock;
  const com_rx_rule rule{end_byte, false};
  for (size_t i = 0; i < n; ++i) {
    bool end;
    switch (unit) {
      case rx_unit::taip:
        end = taip_rx_byte(p[i]);
        break;
      case rx_unit::nmea:
        end = nmea_rx_byte(p[i]);
        break;
      default:
        end = com_rx_byte(rx_info, p[i], rule);
        break;
    }
    if (end && ser_com_task_g != nullptr) vek_set_sigs(ser_com_task_g, kSigNavEnd);
  }
}

size_t com_tx_int(uint8_t* out, size_t cap) {
  IntLock lock;
  const size_t n = com_ring_read(tx_info, out, cap);
  if (n == 0) tx_info.ier_shadow &= static_cast<uint8_t>(~kComIerTx);
  return n;
}
