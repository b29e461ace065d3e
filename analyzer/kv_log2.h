// fast_log: energies on a logarithmic scale, 80 * log10(x) in units of 1/8 dB,
// by table. All searcher and finger energies are compared and drawn on it.
#pragma once

#include <cstdint>

// floor(80 * log10(x)) for x = 1..255; 0 for x = 0 (and 1).
extern const uint16_t fast_log_table[256];

// Below 256 the table value; 256..4095 the value of x / 16 plus 96; from 4096
// the value of x / 256 plus 193 (80 * log10 16 and 80 * log10 256, truncated).
// Inline: the status screen and kvlog take it for every searcher record.
inline uint16_t fast_log(uint16_t x) {
  if (x < 256) return fast_log_table[x];
  if (x < 4096) return static_cast<uint16_t>(fast_log_table[x / 16] + 96);
  return static_cast<uint16_t>(fast_log_table[x / 256] + 193);
}
