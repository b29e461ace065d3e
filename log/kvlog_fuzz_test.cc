// Random and mutated log files through every command: nothing may crash or
// read past what a packet holds (the reader hides the bytes after each packet
// from the sanitizer), and every command agrees with check on where the
// damage is.
#include <gtest/gtest.h>

#include <random>

#include "log/kvlog_test_util.h"

namespace {

constexpr uint64_t kSec = 32768ull * 1600;

log_bytes seed_file() {
  log_snapshot_fields s;
  s.first = 1000 * kSec;
  log_bytes f = log_build_snapshot(s);
  for (int i = 0; i < 6; ++i) {
    const uint64_t t = (1000 + i) * kSec;
    log_append(f, log_build_searcher(t, 2, 4, 1, static_cast<uint16_t>(0x8000 | (i * 64)), 16384,
                                     {10, 200, 3000, 40}));
    log_append(f, log_build_finger(t, {0, 64, 128}, {1, 2, 3}, {200, 0, 9}));
    log_append(f, log_build_gps(100 + i, 3288000 + i * 10, -11723000, 90, 20));
    log_append(f, log_build_etak("+032.880100", "-117.234000", "+12.5"));
    log_append(f, log_build(0x1001, t, {1, 2, 3, 4, 5}));
  }
  return f;
}

log_bytes mutate(const log_bytes& seed, std::mt19937& rng) {
  log_bytes f = seed;
  auto below = [&](size_t n) {
    return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0;
  };
  const int edits = 1 + static_cast<int>(below(4));
  for (int e = 0; e < edits && !f.empty(); ++e) {
    switch (below(6)) {
      case 0:  // flip a bit
        f[below(f.size())] ^= static_cast<uint8_t>(1u << below(8));
        break;
      case 1:  // a random byte
        f[below(f.size())] = static_cast<uint8_t>(rng());
        break;
      case 2:  // cut the file
        f.resize(below(f.size() + 1));
        break;
      case 3: {  // a length field anywhere, of any value
        size_t at = below(f.size());
        if (at + 1 < f.size()) le_put16(&f[at], static_cast<uint16_t>(rng()));
        break;
      }
      case 4: {  // a run of bytes from elsewhere in the file
        size_t from = below(f.size()), to = below(f.size()), n = below(64);
        for (size_t i = 0; i < n && from + i < f.size() && to + i < f.size(); ++i) {
          f[to + i] = f[from + i];
        }
        break;
      }
      default: {  // digits and signs where the position fields are
        size_t at = below(f.size());
        const char pick[] = "+-.0123456789 ";
        f[at] = static_cast<uint8_t>(pick[below(sizeof pick - 1)]);
      }
    }
  }
  return f;
}

TEST(KvlogFuzz, RandomAndMutatedFilesThroughEveryCommand) {
  std::mt19937 rng(20261225);
  const log_bytes seed = seed_file();
  const std::vector<std::vector<std::string>> commands = {
      {"summary", "f"},
      {"list", "--hex", "f"},
      {"export", "--format", "csv", "f"},
      {"export", "--format", "jsonl", "f"},
      {"track", "--format", "gpx", "f"},
      {"track", "--format", "kml", "f"},
  };
  int sound = 0;
  for (int i = 0; i < 10000; ++i) {
    log_bytes f;
    if (i % 4 == 0) {
      f.resize(rng() % 600);
      for (uint8_t& b : f) b = static_cast<uint8_t>(rng());
      // Now and then a plausible header, so that random files get past it.
      if (f.size() >= 4 && i % 8 == 0) {
        le_put16(&f[0], static_cast<uint16_t>(12 + rng() % 64));
        le_put16(&f[2], static_cast<uint16_t>(0x1000 + rng() % 32));
      }
    } else {
      f = mutate(seed, rng);
    }
    const std::map<std::string, log_bytes> files{{"f", f}};
    kvlog_result check = kvlog_run({"check", "f"}, files);
    ASSERT_TRUE(check.status == kKvlogOk || check.status == kKvlogDamaged) << i;
    sound += check.status == kKvlogOk;
    // The damage message of check is the one the other commands give.
    const std::string damage =
        check.status == kKvlogOk
            ? std::string()
            : "kvlog: " + check.out.substr(0, check.out.find(" (after")) + "\n";
    for (const auto& args : commands) {
      kvlog_result r = kvlog_run(args, files);
      ASSERT_EQ(r.status, check.status) << i << " " << args[0];
      ASSERT_EQ(r.err, damage) << i << " " << args[0];
    }
  }
  // Both sound and damaged files were met.
  EXPECT_GT(sound, 100);
  EXPECT_LT(sound, 9900);
}

}  // namespace
