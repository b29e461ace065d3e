// The asynchronous framing: bytes through the handset port's receive handler
// (the flag and noise rules of the receive ring), the frame taken and
// unescaped as the com task takes it; the same bytes through the position
// port's receive handler, with the rules of the unit the input picks (Etak,
// TAIP or NMEA), the task taking some or all of what it holds; and the
// unframer on its own with any output capacity, checked against the encoder.
#include "core/settings.h"
#include "fuzz/fuzz_util.h"
#include "link/async.h"
#include "link/pc_com.h"
#include "link/ser_com.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input in{data, size};
  const size_t cap = in.u16() % (kAsyncRxMax + 8);

  // The unframer alone, into a buffer of exactly cap bytes.
  {
    uint8_t* out = new uint8_t[cap ? cap : 1];
    const async_unframe_result r = async_unframe(in.p, in.n, out, cap);
    FUZZ_CHECK(r.len <= cap);
    delete[] out;
  }

  // Through the receive handler, in chunks whose sizes the input gives.
  pc_com_set_rx_mode(pc_com_rx_mode::flag);
  pc_com_rx_flush();
  const uint8_t nav_unit = in.u8() % 3;
  is_gps = nav_unit == 1;
  nav_nmea = nav_unit == 2;
  com_rx_reset();
  static uint8_t frame[kAsyncRxMax];
  while (in.n > 0) {
    const size_t chunk = std::min<size_t>(in.u8() + 1, in.n);
    pc_com_rx_int(in.p, chunk);
    com_rx_int(in.p, chunk);
    uint16_t nav_held = 0;
    com_rxchk(&nav_held);
    FUZZ_CHECK(nav_held <= kSerComRxSize);
    FUZZ_CHECK((rx_info.rd + rx_info.cnt) % kSerComRxSize == rx_info.wr);
    in.p += chunk;
    in.n -= chunk;
    uint16_t held = 0;
    pc_com_rxchk(&held);
    FUZZ_CHECK(held <= kPcComRxSize);
    const uint8_t take = in.u8();
    if (take & 2) {
      // The NMEA task takes what the ring holds, or a part of it, and the
      // lines the handler dropped.
      for (int k = take >> 2; k >= 0 && com_getch() != 0xFFFF; --k) {
      }
      (void)com_rx_dropped();
    }
    if (take & 1) {
      const async_unframe_result r = async_rx(frame);
      FUZZ_CHECK(r.len <= kAsyncRxMax);
      // The position task takes its message the same way.
      uint8_t msg[kSerComRxSize];
      uint16_t n_msg = 0;
      com_rxchk(&n_msg);
      for (uint16_t i = 0; i < n_msg; ++i) msg[i] = static_cast<uint8_t>(com_getch());
      com_rx_flush();
    }
  }

  // A packet from the input framed and unframed again is the same packet.
  {
    const size_t len = std::min<size_t>(size, kAsyncRxMax - 2);
    static uint8_t wire[2 * kAsyncRxMax + 8];
    const size_t w = async_frame_encode(data, len, wire, sizeof wire);
    FUZZ_CHECK(w > 0 && wire[w - 1] == kAsyncFlag);
    static uint8_t back[kAsyncRxMax];
    const async_unframe_result r = async_unframe(wire, w - 1, back, sizeof back);
    FUZZ_CHECK(r.good && r.len == len + 2 && std::memcmp(back, data, len) == 0);
  }
  return 0;
}
