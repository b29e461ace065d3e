#include "link/async.h"

#include "link/pc_com.h"

int check_byte(uint8_t* out, uint8_t byte) {
  if (byte == kAsyncFlag || byte == kAsyncEsc) {
    *out = static_cast<uint8_t>(byte ^ kAsyncEscXor);
    return 1;
  }
  *out = byte;
  return 0;
}

namespace {

// Calls put(b) for every byte of the frame of buf[0..len).
template <typename Put>
void async_frame_bytes(const uint8_t* buf, size_t len, Put&& put) {
  auto put_escaped = [&](uint8_t b) {
    uint8_t c;
    if (check_byte(&c, b)) put(kAsyncEsc);
    put(c);
  };
  for (size_t i = 0; i < len; ++i) put_escaped(buf[i]);
  const uint16_t fcs = static_cast<uint16_t>(~fcs16(kFcsInit, buf, len));
  put_escaped(static_cast<uint8_t>(fcs & 0xFF));
  put_escaped(static_cast<uint8_t>(fcs >> 8));
  put(kAsyncFlag);
}

}  // namespace

size_t async_frame_encode(const uint8_t* buf, size_t len, uint8_t* out, size_t cap) {
  size_t n = 0;
  bool fits = true;
  async_frame_bytes(buf, len, [&](uint8_t b) {
    if (n < cap) {
      out[n++] = b;
    } else {
      fits = false;
    }
  });
  return fits ? n : 0;
}

async_unframe_result async_unframe(const uint8_t* raw, size_t n, uint8_t* out, size_t out_cap) {
  size_t w = 0;
  size_t i = 0;
  bool cut_escape = false;
  while (i < n && w < out_cap) {
    uint8_t b = raw[i++];
    if (b == kAsyncEsc) {
      // A lone escape at the very end lost the byte it announced: the frame
      // is damaged even if what came before happens to check.
      if (i == n) {
        cut_escape = true;
        break;
      }
      b = static_cast<uint8_t>(raw[i++] ^ kAsyncEscXor);
    }
    out[w++] = b;
  }
  return {w, !cut_escape && fcs16(kFcsInit, out, w) == kFcsGood};
}

void async_tx(const uint8_t* buf, size_t len) {
  // The frame goes into the ring as one block, so that the device is started
  // once and writes it in one piece rather than byte by byte. A frame longer
  // than the ring loses its tail, as byte-wise puts into a full ring would.
  static uint8_t wire[2 * kAsyncRxMax + 8];
  uint8_t* end = wire;
  const uint8_t* const limit = wire + sizeof wire;
  async_frame_bytes(buf, len, [&](uint8_t b) {
    if (end != limit) *end++ = b;
  });
  pc_com_write(wire, static_cast<size_t>(end - wire));
}

async_unframe_result async_rx(uint8_t* buf, size_t cap) {
  static uint8_t scratch[kAsyncRxRawMax];
  const size_t n = pc_com_read(scratch, kAsyncRxRawMax);
  return async_unframe(scratch, n, buf, cap);
}
