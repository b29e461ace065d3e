// Fault injection: triggers, and counts over a fixed seed compared with what
// the console's end of the link actually saw.
#include "sim/sim_faults.h"

#include <gtest/gtest.h>

#include "sim/sim_test_link.h"

namespace kvsim::test {
namespace {

// Each row gets a fresh trigger, so no row depends on an earlier one. Both ends of the 0..1 range
// are valid rates, while a count of zero, an empty list and an empty entry between commas are
// refused.
TEST(FaultTrigger, ParsesRatesCountsAndSchedules) {
  struct row {
    const char* text;
    bool ok;
  };
  const row rows[] = {{"0", true},        {"0.25", true},     {"1", true},
                      {"1.5", false},     {"-0.1", false},    {"every:3", true},
                      {"every:0", false}, {"every:x", false}, {"at:1,2.5,10", true},
                      {"at:", false},     {"at:1,,2", false}, {"often", false}};
  for (const row& r : rows) {
    fault_trigger t;
    EXPECT_EQ(t.parse(r.text), r.ok) << r.text;
  }
}

TEST(FaultTrigger, EveryNthAndScheduledAnswers) {
  sim_rng rng(1);
  fault_trigger every;
  ASSERT_TRUE(every.parse("every:4"));
  int hits = 0;
  // Answers 4, 8, 12, 16 and 20 are hit, hence five.
  for (int i = 1; i <= 20; ++i) hits += every.fire(i, rng);
  EXPECT_EQ(hits, 5);

  fault_trigger at;
  ASSERT_TRUE(at.parse("at:1,2,2.5,10"));
  // Answers at these times: 2 and 2.5 have both passed by 3, which is hit once.
  const double times[] = {0.5, 1.0, 1.2, 3.0, 4.0, 9.9, 10.0, 11.0};
  // 1.0 uses up the time 1, so 1.2 passes because 2 has not come yet. 3.0 uses up 2 and 2.5
  // together, so 4.0 passes as well; 10.0 takes the last time and leaves nothing for 11.0.
  const bool expect[] = {false, true, false, true, false, false, true, false};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(at.fire(times[i], rng), expect[i]) << times[i];
}

TEST(FaultTrigger, RateIsRoughlyKept) {
  sim_rng rng(99);
  fault_trigger t;
  ASSERT_TRUE(t.parse("0.2"));
  int hits = 0;
  for (int i = 0; i < 5000; ++i) hits += t.fire(0, rng);
  EXPECT_NEAR(hits, 1000, 120);  // about four standard deviations
}

// good and corrupted split the frames that are not garbage. errors overlaps both, since one answer
// can be hit by error and fcs together.
struct seen {
  uint32_t good = 0, corrupted = 0, garbage = 0, errors = 0;
  std::map<std::string, uint32_t> sim;
};

constexpr uint16_t garbage_len = 5;  // shorter than any response frame

// Sends n peeks at once and sorts what comes back.
seen run_faulty(uint64_t seed, uint32_t n) {
  handset_device_config c;
  c.hs.seed = seed;
  c.hs.acquire_s = 0;
  c.faults.garbage_bytes = garbage_len;
  const char* triggers[][2] = {
      {"drop", "0.1"}, {"fcs", "0.1"}, {"error", "0.1"}, {"garbage", "0.05"}};
  for (auto& t : triggers) {
    const fault_kind k = std::string(t[0]) == "drop"    ? fault_kind::drop
                         : std::string(t[0]) == "fcs"   ? fault_kind::fcs
                         : std::string(t[0]) == "error" ? fault_kind::error
                                                        : fault_kind::garbage;
    EXPECT_TRUE(c.faults.triggers[static_cast<size_t>(k)].parse(t[1]));
  }
  auto link = test_link::handset(c);
  bytes all;
  for (uint32_t i = 0; i < n; ++i) {
    // The index in bytes 1 and 2 makes the requests differ, and seven bytes is the exact length
    // the handset takes for 0x02.
    bytes pkt{0x02, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0x10, 4, 0}, wire;
    wire_encode(link_kind::async, pkt.data(), pkt.size(), wire);
    all.insert(all.end(), wire.begin(), wire.end());
  }
  link->write_raw(all);
  // Everything has come when the sim has taken every request and the line
  // has been quiet for a moment.
  for (;;) {
    const size_t before = link->input().size();
    link->read_until([] { return false; }, 200);
    // Quiet alone could mean the sim has not begun to answer, and the full count alone could leave
    // answers on their way, so both are needed.
    if (link->input().size() == before && link->counts()["received"] == n) break;
  }
  seen s;
  while (auto f = link->recv_frame(0)) {
    if (f->size() == garbage_len) {
      ++s.garbage;
      continue;
    }
    const bool good = f->size() >= 3 && fcs16(f->data(), f->size()) == fcs_good;
    ++(good ? s.good : s.corrupted);
    if ((*f)[0] != 0x02) ++s.errors;
  }
  s.sim = link->counts();
  return s;
}

TEST(FaultCounts, WhatTheConsoleSeesMatchesTheInjectedCounts) {
  constexpr uint32_t n = 300;
  const seen a = run_faulty(42, n);
  EXPECT_EQ(a.sim.at("received"), n);
  // Garbage is sent on top of an answer and stays out of this balance. The device decides fcs and
  // error only after an answer has escaped drop, so each of those hits does reach the console and
  // can be counted there.
  EXPECT_EQ(n - a.good - a.corrupted, a.sim.at("injected_dropped"));
  EXPECT_EQ(a.corrupted, a.sim.at("injected_bad_fcs"));
  EXPECT_EQ(a.garbage, a.sim.at("injected_garbage"));
  EXPECT_EQ(a.errors, a.sim.at("injected_error"));
  EXPECT_EQ(a.sim.at("answered"), a.good + a.corrupted);
  for (const char* k : {"injected_dropped", "injected_bad_fcs", "injected_error"}) {
    EXPECT_GT(a.sim.at(k), 8u) << k;  // 10 % of 300, give or take
    EXPECT_LT(a.sim.at(k), 60u) << k;
  }
  // The same seed gives the same run; another seed another one.
  const seen b = run_faulty(42, n);
  EXPECT_EQ(b.sim, a.sim);
  const seen c = run_faulty(43, n);
  EXPECT_NE(c.sim, a.sim);
}

TEST(FaultTiming, LateAnswerComesAfterTheDelay) {
  handset_device_config c;
  c.hs.acquire_s = 0;
  c.faults.late_s = 0.3;
  ASSERT_TRUE(c.faults.triggers[static_cast<size_t>(fault_kind::late)].parse("every:2"));
  auto link = test_link::handset(c);
  int64_t t0 = now_ms();
  // every:2 lets the first answer through at once and holds back the second by 0.3 s.
  ASSERT_TRUE(link->exchange({0x0C}));
  EXPECT_LT(now_ms() - t0, 250);
  t0 = now_ms();
  ASSERT_TRUE(link->exchange({0x0C}));
  EXPECT_GE(now_ms() - t0, 290);
}

TEST(FaultTiming, SilenceSwallowsRequestsForItsLength) {
  handset_device_config c;
  c.hs.acquire_s = 0;
  c.faults.silence_s = 0.5;
  ASSERT_TRUE(c.faults.triggers[static_cast<size_t>(fault_kind::silence)].parse("at:0"));
  auto link = test_link::handset(c);
  const int64_t t0 = now_ms();
  // The silence is decided before the request is answered, so the request that sets it off is lost
  // too.
  EXPECT_FALSE(link->exchange({0x0C}, -1, 200));
  std::optional<bytes> r;
  while (!r && now_ms() - t0 < 3000) r = link->exchange({0x0C}, -1, 100);
  ASSERT_TRUE(r);
  EXPECT_GE(now_ms() - t0, 450);
  // at:0 is used up by the first request, so the retries do not start the silence again.
  EXPECT_EQ(link->counts()["injected_silence"], 1u);
}

}  // namespace
}  // namespace kvsim::test
