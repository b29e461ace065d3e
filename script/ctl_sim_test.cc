// The commands against the simulated handset's state: each exchange is
// answered by kvsim::handset, so results follow what earlier commands did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ctl_test_util.h"
#include "script/kv_parm.h"
#include "sim/sim_handset.h"

namespace {

using script_test::run_line;
using script_test::texts;
using strings = std::vector<std::string>;

// The handset that sim_exchange asks. It must be set before a command line runs, and is cleared
// before the handset it points to is destroyed.
kvsim::handset* sim = nullptr;
// Simulated time, which moves only when an exchange or a test adds to it.
double sim_t = 0;

std::optional<fake_handset::answer> sim_exchange(const fake_handset::sent& req) {
  std::vector<uint8_t> rsp;
  // Time moves before the handset answers, so each exchange sees it 0.05 later than the one
  // before, plus whatever a test added in between.
  sim_t += 0.05;
  sim->advance(sim_t);
  if (!sim->answer(req.packet.data(), req.packet.size(), sim_t, rsp)) return std::nullopt;
  // Cuts the answer to the length the requester asked for; min keeps a shorter answer from being
  // padded.
  rsp.resize(std::min<size_t>(rsp.size(), req.response_length));
  return fake_handset::answer{kStatusReceived, rsp};
}

class CtlSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // The model is given twice, here to the command side and below to the simulated handset, and
    // the two must agree.
    ctl_test::reset(1);  // portable
    kvsim::handset_config cfg;
    cfg.model = 1;
    cfg.epoch_s = 0;
    handset_ = std::make_unique<kvsim::handset>(cfg);
    sim = handset_.get();
    sim_t = 0;
    script_test::handset().respond = sim_exchange;
    // Power-up to idle.
    sim_t = 5;
    sim->advance(sim_t);
  }
  void TearDown() override { sim = nullptr; }
  // The lines shown by one command line.
  strings lines(const char* line) {
    // Cleared first, so the result holds this command's lines and none from earlier ones.
    script_test::shown().clear();
    run_line(line);
    return texts();
  }
  std::unique_ptr<kvsim::handset> handset_;
};

TEST_F(CtlSim, DialChangesThePhoneState) {
  const strings before = lines("PHONE_STATE");
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(lines("DIAL \"555-1234\" v"), strings{"DIAL DONE"});
  // Takes effect at the next exchange, where sim_exchange advances the handset to the new time.
  sim_t += 3;
  const strings during = lines("PHONE_STATE");
  ASSERT_EQ(during.size(), 2u);
  EXPECT_NE(during[0], before[0]);
  EXPECT_EQ(lines("DIAL_END"), strings{"DIAL_END DONE"});
}

TEST_F(CtlSim, KeyPressChangesTheScreen) {
  const strings before = lines("GET_SCREEN");
  ASSERT_GE(before.size(), 6u);
  EXPECT_EQ(lines("KEY FIVE"), strings{"KEY DONE"});
  EXPECT_EQ(lines("KEY SEVEN"), strings{"KEY DONE"});
  const strings after = lines("GET_SCREEN");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);
  bool typed = false;
  // Finding both digits side by side in one line shows that the two keys arrived, and in the order
  // pressed.
  for (const auto& l : after) typed = typed || l.find("57") != std::string::npos;
  EXPECT_TRUE(typed);
}

TEST_F(CtlSim, ParmSetClearsTheCounters) {
  // Lets the handset run long enough for its counters to leave zero, so that the clearing can be
  // seen.
  sim_t += 30;
  sim->advance(sim_t);
  parm_update_func();
  EXPECT_GT(fld_page[3].data, 0u);  // paging channel half frames
  const strings set = lines("PARM_SET -1 0");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].rfind("PARM_SET: OK ", 0), 0u);
  parm_update_func();
  // The bound is 10 rather than 0 because time goes on with each exchange after PARM_SET, and the
  // handset may count again.
  EXPECT_LT(fld_page[3].data, 10u);
}

TEST_F(CtlSim, ErrorLogAndCounters) {
  strings e = lines("ERR_GET");
  // Three lines are the least a full answer gives: the two totals, then either "No errors" or the
  // table's heading.
  ASSERT_GE(e.size(), 3u);
  // -1 goes out as index 255, and the log read back afterwards must be empty.
  EXPECT_EQ(lines("ERR_CLR -1"), strings{"Err clr processed by NUVA"});
  e = lines("ERR_GET");
  EXPECT_EQ(e.back(), "No errors");
  EXPECT_EQ(lines("SER_RESET"), strings{"Successful SER_RESET"});
  EXPECT_EQ(lines("SER_REPORT").size(), 5u);
}

}  // namespace

namespace {

// The simulated handset's display answer fits each model's layout: every row
// and every field of it is shown.
TEST(CtlSimModels, GetScreenLayoutsMatch) {
  // Each pair is a model and its number of display rows. The check below expects 2 * rows + 7
  // lines: 11 for model 0, 15 for models 1 and 4.
  const std::pair<uint16_t, size_t> models[] = {{0, 2}, {1, 4}, {4, 4}};
  for (const auto& [model, rows] : models) {
    ctl_test::reset(model);
    kvsim::handset_config cfg;
    cfg.model = model;
    cfg.epoch_s = 0;
    kvsim::handset h(cfg);
    sim = &h;
    sim_t = 5;
    h.advance(sim_t);
    script_test::handset().respond = sim_exchange;
    run_line("GET_SCREEN");
    EXPECT_EQ(texts().size(), 2 * rows + 7) << model;
    // h ends with this pass of the loop, so the pointer to it must not outlive it.
    sim = nullptr;
  }
}

}  // namespace
