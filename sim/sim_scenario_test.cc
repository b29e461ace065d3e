/*
 * Exercises the scenario parser, the player that releases events against a clock, and a handset
 * device driven by the same kind of script. Text goes through parse, which fills `events` and
 * `repeat_s` or an error string; the player or the device then works from the parsed scenario.
 * Times are passed in as plain numbers, so nothing here waits on a real clock.
 */
#include "sim/sim_scenario.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sim/sim_handset_device.h"

namespace kvsim {
namespace {

TEST(Scenario, TimesAbsoluteRelativeAndRepeat) {
  scenario s;
  std::string err;
  ASSERT_TRUE(
      s.parse("# a comment\n"
              "pilot 84 -3\n"
              "at 5 dial 5551234\n"
              "at +2.5 end      # relative to the line before\n"
              "at 1 messages 10 2\n"
              "repeat 30\n",
              err))
      << err;
  // Events come out in time order, not line order: `+2.5` counts from the dial line, 5 + 2.5 =
  // 7.5, while the messages line, written last, moves to index 1. The repeat line sets the period
  // and adds no event.
  ASSERT_EQ(s.events.size(), 4u);
  EXPECT_EQ(s.events[0].words[0], "pilot");
  EXPECT_EQ(s.events[1].at, 1.0);
  EXPECT_EQ(s.events[2].at, 5.0);
  EXPECT_EQ(s.events[3].at, 7.5);
  EXPECT_EQ(s.repeat_s, 30.0);

  scenario_player p(s);
  std::vector<std::string> fired;
  // One step can release several events, so next is called until it returns null: at 8.0 both dial
  // (5) and end (7.5) are due. The second round counts from 30, which makes messages due at 30 +
  // 1.
  for (double t : {0.0, 2.0, 8.0, 29.0, 30.0, 31.0})
    while (const scenario_event* e = p.next(t))
      fired.push_back(e->words[0] + "@" + std::to_string(static_cast<int>(t)));
  EXPECT_EQ(fired, (std::vector<std::string>{"pilot@0", "messages@2", "dial@8", "end@8", "pilot@30",
                                             "messages@31"}));
}

TEST(Scenario, ErrorsNameTheLine) {
  struct row {
    const char* text;
    const char* error;
  };
  const row rows[] = {
      {"pilot 84 -3\nfly away\n", "line 2: unknown command"},
      {"at x dial 1\n", "line 1: bad time"},
      {"at 5\n", "line 1: 'at' needs"},
      {"dial\n", "line 1: unknown command or wrong arguments: 'dial'"},
      {"repeat 0\n", "line 1: 'repeat'"},
      {"pilot 600 -3\n", "line 1: a pilot PN is 0..511"},
      {"\n\nfault drip 0.1\n", "line 3: unknown fault 'drip'"},
      {"fault drop often\n", "line 1: bad fault trigger"},
      {"number 2 6195551234\n", "line 1: 'number' takes"},
      {"rf gsm\n", "line 1: 'rf' takes"},
  };
  for (const row& r : rows) {
    scenario s;
    std::string err;
    EXPECT_FALSE(s.parse(r.text, err)) << r.text;
    // A match at position 0 means the error starts with the expected text; what follows it is free
    // to change.
    EXPECT_EQ(err.rfind(r.error, 0), 0u) << err;
  }
}

// The scenarios shipped with kv-sim load without error.
TEST(Scenario, ShippedScenariosLoad) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(KV_SOURCE_DIR "/sim/scenarios")) {
    scenario s;
    std::string err;
    EXPECT_TRUE(s.load(e.path().string(), err)) << e.path() << ": " << err;
    EXPECT_FALSE(s.events.empty()) << e.path();
    ++n;
  }
  // An empty directory would pass the loop without checking anything, so a minimum count is
  // required.
  EXPECT_GE(n, 4);
}

TEST(Scenario, EventsDriveTheHandset) {
  handset_device_config c;
  c.hs.acquire_s = 0;
  std::string err;
  ASSERT_TRUE(c.scen.parse("number 0 2125550111\nrf analog\nat 0.5 fault drop every:1\n", err))
      << err;
  handset_device d(c);
  struct sink : sim_output {
    size_t n = 0;
    std::vector<uint8_t> last;  // unescaped, check bytes and flag included
    void send(const std::vector<uint8_t>& b, double) override {
      ++n;
      last.clear();
      for (size_t i = 0; i < b.size(); ++i)
        last.push_back(b[i] == wire_escape ? b[++i] ^ 0x20 : b[i]);
    }
    size_t pending() const override { return 0; }
  } out;
  d.on_time(0.0, out);
  d.on_time(0.1, out);
  std::vector<uint8_t> wire, req{0x0C};
  wire_encode(link_kind::async, req.data(), req.size(), wire);
  d.on_input(wire.data(), wire.size(), 0.2, out);
  EXPECT_EQ(out.n, 1u);
  EXPECT_EQ(d.hs().phone_state_byte() & 0x80, 0);  // analog
  uint32_t m1 = 0;
  uint16_t m2 = 0;
  ASSERT_TRUE(min_from_digits("2125550111", m1, m2));
  // 48 packet bytes, then two check bytes and the closing flag.
  ASSERT_EQ(out.last.size(), 48u + 3u);
  EXPECT_EQ(out.last[8], 0);  // RF mode analog
  EXPECT_EQ(out.last[10] | out.last[11] << 8 | out.last[12] << 16, static_cast<int>(m1));
  EXPECT_EQ(out.last[18] | out.last[19] << 8, m2);
  // Takes the clock past 0.5 so that the fault is in force before the same request is repeated.
  d.on_time(0.6, out);
  d.on_input(wire.data(), wire.size(), 0.7, out);
  EXPECT_EQ(out.n, 1u);  // dropped from 0.5 on
  EXPECT_EQ(d.faults().count(fault_kind::drop), 1u);
}

}  // namespace
}  // namespace kvsim
