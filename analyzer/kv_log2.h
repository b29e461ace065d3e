// fast_log: energies on a logarithmic scale, 80 * log10(x) in units of 1/8 dB,
// by table. All searcher and finger energies are compared and drawn on it.
#pragma once

#include <cstdint>

// floor(80 * log10(x)) for x = 1..255; 0 for x = 0 (and 1).
extern const uint16_t fast_log_table[256];

// Below 256 the table value; 256..4095 the value of x / 16 plus 96; from 4096
// the value of x / 256 plus 193 (80 * log10 16 and 80 * log10 256, truncated).
uint16_t fast_log(uint16_t x);
