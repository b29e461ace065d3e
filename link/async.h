// Byte-stuffed framing of the asynchronous handset link (docs/link_framing.md).
//
// A frame on the wire is the packet with 0x7D and 0x7E escaped, the
// complemented FCS-16 of RFC 1662 (low byte first, escaped the same way) and a
// closing flag 0x7E. There is no opening flag. The port's receive handler
// never stores the flag, so a received frame reaches async_rx without it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kAsyncFlag = 0x7E;
inline constexpr uint8_t kAsyncEsc = 0x7D;
inline constexpr uint8_t kAsyncEscXor = 0x20;
inline constexpr uint16_t kFcsInit = 0xFFFF;
inline constexpr uint16_t kFcsGood = 0xF0B8;  // FCS over body and check bytes of a good frame
// Raw bytes taken from the receive ring per frame, and unescaped bytes kept.
inline constexpr size_t kAsyncRxRawMax = 1887;
inline constexpr size_t kAsyncRxMax = 943;

// The FCS-16 table of RFC 1662 (reflected polynomial 0x8408), built at compile time.
constexpr std::array<uint16_t, 256> async_make_crc_table() {
  std::array<uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    uint16_t v = static_cast<uint16_t>(b);
    for (int i = 0; i < 8; ++i)
      v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0x8408) : static_cast<uint16_t>(v >> 1);
    t[b] = v;
  }
  return t;
}
inline constexpr std::array<uint16_t, 256> crc_table = async_make_crc_table();

constexpr uint16_t fcs16_step(uint16_t fcs, uint8_t byte) {
  return static_cast<uint16_t>((fcs >> 8) ^ crc_table[(fcs ^ byte) & 0xFF]);
}
constexpr uint16_t fcs16(uint16_t fcs, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) fcs = fcs16_step(fcs, p[i]);
  return fcs;
}

// Stores byte, or byte XOR 0x20 when it must be escaped, in *out; returns 1
// when an escape byte must precede it.
int check_byte(uint8_t* out, uint8_t byte);

// Writes the frame of the len packet bytes at buf into out (at most cap
// bytes) and returns its length; 0 when it does not fit. A frame never needs
// more than 2 * len + 5 bytes.
size_t async_frame_encode(const uint8_t* buf, size_t len, uint8_t* out, size_t cap);

struct async_unframe_result {
  size_t len;  // unescaped bytes written, the two check bytes included
  bool good;   // the FCS over them is the good-frame value
};
// Unescapes n raw bytes (a frame without its flag) into out, stopping after
// out_cap bytes, and checks the FCS over what was written.
async_unframe_result async_unframe(const uint8_t* raw, size_t n, uint8_t* out, size_t out_cap);

// The one framed send and take of the handset port, for every link that
// frames its packets this way (the asynchronous link and the SDLC and KVC
// emulations).
// Queues the frame of the len bytes at buf on the handset port's transmit
// ring in one block. Bytes that do not fit in the ring are lost.
void async_tx(const uint8_t* buf, size_t len);
// Takes every byte held in the handset port's receive ring (at most 1887),
// unescapes at most cap of them into buf and checks the frame: the bytes
// written (packet and check) and whether the check passed.
async_unframe_result async_rx(uint8_t* buf, size_t cap = kAsyncRxMax);
