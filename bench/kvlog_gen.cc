// Writes a log file of about the size asked for, with the mix of packets a
// drive in CDMA gives (per second about 10 power control, 5 finger and 9
// searcher records of 48 energies, one paging, one sparse power control and
// one GPS record), for the kvlog benchmark.
//   bench_kvlog_gen FILE MEBIBYTES
#include <cstdio>
#include <cstdlib>
#include <random>

#include "log/log_packet_build.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE MEBIBYTES\n", argv[0]);
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  const uint64_t want = std::strtoull(argv[2], nullptr, 10) << 20;
  constexpr uint64_t kSec = 32768ull * 1600;
  uint64_t t = (1482192000ull + 4 * 3600) * kSec;
  std::mt19937 rng(1);
  log_snapshot_fields s;
  s.first = t;
  s.esn = 0x9F3A0021;
  log_bytes block = log_build_snapshot(s);
  uint64_t written = 0;
  long lat = 3288000, lon = -11723000;
  for (int second = 0; written < want; ++second) {
    for (int tenth = 0; tenth < 10; ++tenth) {
      const uint64_t now = t + tenth * kSec / 10;
      log_append(block, log_build(0x1001, now, {1, 2, 3, 4, 5, 6}));
      if (tenth % 2 == 0) {
        log_append(block, log_build_finger(now, {84, 84, 228}, {16379, 16413, 16544}, {67, 13, 0}));
      }
      if (tenth % 3 == 0) {
        for (uint16_t pn : {84, 228, 360}) {
          std::vector<uint16_t> e(48);
          for (auto& v : e) v = static_cast<uint16_t>(rng() % 3000);
          const uint16_t set = pn == 84 ? 0x8000 : 0x0800;
          log_append(block, log_build_searcher(now, 1, 32, 2, set | pn, 16496, e));
        }
      }
    }
    log_append(block, log_build(0x1007, t, log_bytes(24, 0x55)));
    log_append(block, log_build(0x1016, t, log_bytes(8, 0x11)));
    lat += 7;
    lon += 12;
    log_append(block, log_build_gps(second % 86400, lat, lon, 59, 30));
    t += kSec;
    if (block.size() > (1 << 20) || written + block.size() >= want) {
      if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) {
        std::perror(argv[1]);
        return 1;
      }
      written += block.size();
      block.clear();
    }
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
