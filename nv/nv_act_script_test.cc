// NV_READ and NV_WRITE typed on the command line, through the lexer, the
// grammar, the action framework and the script window, against a handset that
// keeps its items.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

#include "core/settings.h"
#include "nv/nv_act.h"
#include "nv/nv_test_util.h"
#include "script/script_test_util.h"

using ::testing::ElementsAre;

namespace {

nv_item_store store;

std::optional<fake_handset::answer> handset(const fake_handset::sent& sent) {
  EXPECT_EQ(sent.packet.size(), nv_pkt_len);
  EXPECT_EQ(sent.response_length, nv_pkt_len);
  return store.answer(sent.packet);
}

class NvScript : public ::testing::Test {
 protected:
  void SetUp() override {
    script_test::reset();
    script_test::handset().respond = handset;
    store.items.clear();
    set_kv_model(0);
  }
  void TearDown() override { set_kv_model(0); }
  std::vector<std::string> run(const char* line) {
    script_test::shown().clear();
    script_test::run_line(line);
    return script_test::texts();
  }
};

TEST_F(NvScript, WriteThenRead) {
  EXPECT_THAT(run("NV_WRITE ACCOLC {2, 10, 3}"),
              ElementsAre("NV Write response: NV_DONE: Normal completion"));
  EXPECT_THAT(run("nv_read accolc 2"), ElementsAre("ACCOLCp for NAM 2: 0x0A 0x03"));
  EXPECT_THAT(run("NV_WRITE SPEED_DIAL {0, \"555*12\", \"HOME\"}"),
              ElementsAre("NV Write response: NV_DONE: Normal completion"));
  EXPECT_THAT(run("NV_READ SPEED_DIAL 0"),
              ElementsAre("Address:  0", "  Number: 555*12", "  Name : HOME"));
  EXPECT_THAT(run("NV_WRITE MIN1 {0, \"555-0123\", 7284748}"),
              ElementsAre("NV Write response: NV_DONE: Normal completion"));
  EXPECT_THAT(run("NV_READ MIN1"),
              ElementsAre("MIN1p for NAM 0:", "    555-0123 555-0123", "    006F280C 006F280C"));
  EXPECT_THAT(run("NV_READ ESN"), ElementsAre("NV_NOTACTIVE: This item has never been written"));
}

TEST_F(NvScript, RefusalsSendNothing) {
  script_test::handset().respond = [](const fake_handset::sent&) {
    ADD_FAILURE() << "sent";
    return std::optional<fake_handset::answer>();
  };
  EXPECT_THAT(run("NV_WRITE SLOT_CYCLE_INDEX {8}"),
              ElementsAre("Parameter out of range.", "Parameters incorrect in command"));
  EXPECT_THAT(run("NV_WRITE ACCOLC {0, 1}"), ElementsAre("Too few arguments, please try again"));
  EXPECT_THAT(
      run("NV_WRITE CDMA_SID_LOCK {0, 1, 2, 3, 4, 5, 32768}"),
      ElementsAre("Specified SID out of range (15 bit value).", "Parameters incorrect in command"));
  EXPECT_THAT(run("NV_READ MIN1 4"), ElementsAre("Specified NAM out of range"));
  EXPECT_THAT(run("NV_WRITE SMS {}"), ElementsAre("Parameters incorrect in command"));
}

TEST_F(NvScript, TimeoutShowsTheFailureLines) {
  script_test::handset().respond = nullptr;
  act_rsp_buf[kPktOffset] = 38;
  // The code left in the buffer is not shown: a time-out has none.
  EXPECT_THAT(run("NV_READ ESN"), ElementsAre("There was a timeout (no response received)"));
}

}  // namespace

namespace {

// A 3-byte answer to NV_WRITE is a bad length, not the status an earlier
// answer left at byte 131.
TEST_F(NvScript, ShortAnswerIsABadLength) {
  script_test::handset().respond = nullptr;
  act_rsp_buf[kPktOffset + nv_status_off] = 2;
  script_test::handset().next({nv_write_cmd, 0x01, 0x00});
  EXPECT_THAT(run("NV_WRITE ESN {5}"),
              ElementsAre("There was an error (bad crc, bad length, etc)"));
  script_test::handset().next({nv_read_cmd, 0x01, 0x00});
  EXPECT_THAT(run("NV_READ ESN"), ElementsAre("There was an error (bad crc, bad length, etc)"));
}

}  // namespace
