// FCS-16 and framing throughput against a slicing-by-8 CRC of the same
// polynomial over the same buffer (a fast table CRC as the yardstick).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "link/async.h"

namespace {

constexpr size_t kLen = 943;  // the longest packet a frame may carry

std::vector<uint8_t> packet() {
  std::vector<uint8_t> p(kLen);
  // The fixed seed gives every benchmark the same bytes on every run, so their figures can be
  // compared.
  std::mt19937 rng(7);
  for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

// Eight tables: slice[k][b] is the CRC of byte b followed by k zero bytes.
std::array<std::array<uint16_t, 256>, 8> make_slices() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  t[0] = crc_table;
  for (int k = 1; k < 8; ++k) {
    for (int b = 0; b < 256; ++b) {
      // Feeds one more zero byte into the CRC from the table before, which is the ordinary table
      // step with a data byte of 0.
      t[k][b] = static_cast<uint16_t>((t[k - 1][b] >> 8) ^ crc_table[t[k - 1][b] & 0xFF]);
    }
  }
  return t;
}
const auto kSlices = make_slices();

uint16_t fcs16_slice8(uint16_t crc, const uint8_t* p, size_t n) {
  const auto& t = kSlices;
  for (; n >= 8; n -= 8, p += 8) {
    // The CRC has 16 bits, so it mixes into the first two bytes only. Byte p[0] has seven bytes
    // after it in the block and so uses t[7]; p[7] is the last and uses t[0].
    const uint8_t b0 = static_cast<uint8_t>(p[0] ^ crc);
    const uint8_t b1 = static_cast<uint8_t>(p[1] ^ (crc >> 8));
    crc = static_cast<uint16_t>(t[7][b0] ^ t[6][b1] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                                t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  // The tail goes byte by byte: 943 is 117 blocks of 8 and 7 bytes over.
  for (; n > 0; --n) crc = fcs16_step(crc, *p++);
  return crc;
}

void BM_slice8(benchmark::State& state) {
  const std::vector<uint8_t> in = packet();
  // Checked before timing, as a yardstick that computes something else would be worthless.
  if (fcs16_slice8(kFcsInit, in.data(), kLen) != fcs16(kFcsInit, in.data(), kLen)) {
    std::fprintf(stderr, "slicing-by-8 CRC differs from the FCS\n");
    std::abort();
  }
  for (auto _ : state) {
    uint16_t f = fcs16_slice8(kFcsInit, in.data(), kLen);
    benchmark::DoNotOptimize(f);
  }
  // Counts packet bytes, not bytes on the wire, here and in the framing benchmarks, so all four
  // rates share one unit.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLen));
}

void BM_fcs16(benchmark::State& state) {
  const std::vector<uint8_t> in = packet();
  for (auto _ : state) {
    uint16_t f = fcs16(kFcsInit, in.data(), kLen);
    benchmark::DoNotOptimize(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLen));
}

void BM_frame_encode(benchmark::State& state) {
  const std::vector<uint8_t> in = packet();
  // The worst case is 2 * (943 + 2) + 1 = 1891 bytes; this gives 1894.
  std::vector<uint8_t> out(2 * kLen + 8);
  for (auto _ : state) {
    size_t n = async_frame_encode(in.data(), kLen, out.data(), out.size());
    benchmark::DoNotOptimize(n);
    // Makes the compiler treat the output buffer as read, so the writes into it cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLen));
}

void BM_unframe(benchmark::State& state) {
  const std::vector<uint8_t> in = packet();
  std::vector<uint8_t> wire(2 * kLen + 8);
  // Encoded once outside the timed loop; the 1 taken off is the closing flag, which async_unframe
  // must not be given.
  wire.resize(async_frame_encode(in.data(), kLen, wire.data(), wire.size()) - 1);
  // Two bytes beyond the packet, for the FCS that is unescaped along with it.
  std::vector<uint8_t> out(kLen + 2);
  for (auto _ : state) {
    async_unframe_result r = async_unframe(wire.data(), wire.size(), out.data(), out.size());
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLen));
}

BENCHMARK(BM_slice8);
BENCHMARK(BM_fcs16);
BENCHMARK(BM_frame_encode);
BENCHMARK(BM_unframe);

}  // namespace

BENCHMARK_MAIN();
