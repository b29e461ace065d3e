#include "link/ser_com.h"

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
constexpr uint8_t kGpsEnd = 0x3C;   // '<' closes a TAIP report
constexpr uint8_t kEtakEnd = 0x0A;  // line feed closes an Etak line

uint8_t end_byte = kEtakEnd;

}  // namespace

uint32_t ser_com_rate(uint32_t rate) {
  if (rate < kRateMin || rate > kRateMax) rate = kRateFallback;
  return kUartClock / (kUartClock / rate);
}

uint8_t ser_com_end_byte() {
  // NMEA sentences end in CR LF, as the Etak's lines do.
  return is_gps && !nav_nmea ? kGpsEnd : kEtakEnd;
}

void etak_com_init(uint32_t rate) {
  {
    IntLock lock;
    com_ring_reset(rx_info);
    rx_info.overflow = 0;
    com_ring_reset(tx_info);
    tx_info.ier_shadow = kComIerRx;
    spur_count = 0;
    end_byte = ser_com_end_byte();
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
}

void com_rx_int(const uint8_t* p, size_t n) {
  IntLock lock;
  const com_rx_rule rule{end_byte, false};
  for (size_t i = 0; i < n; ++i) {
    if (com_rx_byte(rx_info, p[i], rule) && ser_com_task_g != nullptr) {
      vek_set_sigs(ser_com_task_g, kSigNavEnd);
    }
  }
}

size_t com_tx_int(uint8_t* out, size_t cap) {
  IntLock lock;
  const size_t n = com_ring_read(tx_info, out, cap);
  if (n == 0) tx_info.ier_shadow &= static_cast<uint8_t>(~kComIerTx);
  return n;
}
