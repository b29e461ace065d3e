// FCS-16 and framing throughput against memcpy of the same buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "link/async.h"

namespace {

constexpr size_t kLen = 943;  // the longest packet a frame may carry

std::vector<uint8_t> packet() {
  std::vector<uint8_t> p(kLen);
  std::mt19937 rng(7);
  for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

void BM_memcpy(benchmark::State& state) {
  const std::vector<uint8_t> in = packet();
  std::vector<uint8_t> out(kLen);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), kLen);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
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
  std::vector<uint8_t> out(2 * kLen + 8);
  for (auto _ : state) {
    size_t n = async_frame_encode(in.data(), kLen, out.data(), out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLen));
}

void BM_unframe(benchmark::State& state) {
  const std::vector<uint8_t> in = packet();
  std::vector<uint8_t> wire(2 * kLen + 8);
  wire.resize(async_frame_encode(in.data(), kLen, wire.data(), wire.size()) - 1);
  std::vector<uint8_t> out(kLen + 2);
  for (auto _ : state) {
    async_unframe_result r = async_unframe(wire.data(), wire.size(), out.data(), out.size());
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLen));
}

BENCHMARK(BM_memcpy);
BENCHMARK(BM_fcs16);
BENCHMARK(BM_frame_encode);
BENCHMARK(BM_unframe);

}  // namespace

BENCHMARK_MAIN();
