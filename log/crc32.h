// CRC-32 of the log store's records (the reflected polynomial 0xEDB88320,
// initial value and final xor 0xFFFFFFFF; "123456789" gives 0xCBF43926).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc32_detail {

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
inline constexpr std::array<uint32_t, 256> kTable = make_table();

}  // namespace crc32_detail

// Continues a CRC: start with crc32_update(0, ...), feed more pieces with the
// value returned.
constexpr uint32_t crc32_update(uint32_t crc, const uint8_t* p, size_t n) {
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = crc32_detail::kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
