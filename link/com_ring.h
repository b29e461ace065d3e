// The ring buffers of the two serial ports and the receive rule they share.
//
// The interrupt-level reader feeds received bytes one by one into
// com_rx_byte; tasks take them out. The transmit ring is filled by tasks and
// drained by the device's writer. Callers hold the interrupt lock around every
// operation here; these functions do no locking of their own.
#pragma once

#include <cstddef>
#include <cstdint>

template <uint16_t N>
struct com_rx_ring {
  static constexpr uint16_t kSize = N;
  uint16_t wr = 0;        // next cell the reader fills
  uint16_t rd = 0;        // next cell a task takes
  uint16_t cnt = 0;       // bytes held
  uint16_t overflow = 0;  // bytes dropped on a full ring; stops at 0xFFFF
  uint8_t data[N] = {};
};

template <uint16_t N>
struct com_tx_ring {
  static constexpr uint16_t kSize = N;
  uint16_t wr = 0;  // next cell a task fills
  uint16_t rd = 0;  // next cell the device sends
  uint16_t cnt = 0;
  uint8_t data[N] = {};
  uint8_t ier_shadow = 0;  // interrupt-enable bits last given to the device
};

// Interrupt-enable bits of the shadow byte (the UART's layout).
inline constexpr uint8_t kComIerRx = 0x01;
inline constexpr uint8_t kComIerTx = 0x02;

template <typename Ring>
void com_ring_reset(Ring& r) {
  r.wr = r.rd = r.cnt = 0;
}

inline void com_count_up(uint16_t& c) {
  if (c != 0xFFFF) ++c;
}

// Stores b; false (nothing stored) when the ring is full.
template <typename Ring>
bool com_ring_put(Ring& r, uint8_t b) {
  if (r.cnt >= Ring::kSize) return false;
  r.data[r.wr] = b;
  r.wr = static_cast<uint16_t>(r.wr + 1 == Ring::kSize ? 0 : r.wr + 1);
  ++r.cnt;
  return true;
}

// Takes back the k newest bytes stored (k at most the count).
template <typename Ring>
void com_ring_unput(Ring& r, uint16_t k) {
  r.wr = static_cast<uint16_t>((r.wr + Ring::kSize - k) % Ring::kSize);
  r.cnt = static_cast<uint16_t>(r.cnt - k);
}

// The next byte (0..255), or 0xFFFF when the ring is empty.
template <typename Ring>
uint16_t com_ring_get(Ring& r) {
  if (r.cnt == 0) return 0xFFFF;
  const uint8_t b = r.data[r.rd];
  r.rd = static_cast<uint16_t>(r.rd + 1 == Ring::kSize ? 0 : r.rd + 1);
  --r.cnt;
  return b;
}

// Takes up to max bytes into out; returns how many.
template <typename Ring>
size_t com_ring_read(Ring& r, uint8_t* out, size_t max) {
  size_t n = 0;
  while (n < max && r.cnt != 0) out[n++] = static_cast<uint8_t>(com_ring_get(r));
  return n;
}

// How a receive ring treats its end byte.
struct com_rx_rule {
  uint8_t end_byte;
  bool noise_rule;  // an end byte after at most 2 bytes drops them silently
};

// One received byte. Returns true when it completes a message and the
// waiting task must be signalled. The end byte itself is never stored.
template <uint16_t N>
bool com_rx_byte(com_rx_ring<N>& r, uint8_t b, com_rx_rule rule) {
  if (b == rule.end_byte) {
    if (!rule.noise_rule || r.cnt > 2) return true;
    com_ring_reset(r);  // noise between two flags
    return false;
  }
  if (!com_ring_put(r, b)) com_count_up(r.overflow);
  return false;
}
