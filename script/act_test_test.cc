/*
 * Checks the analog test commands from the typed line to the packet sent and the text shown. Each
 * test queues scripted answers, runs command lines and compares the recorded requests and lines.
 * Answers are used up in order, so an exchange with none queued is a time-out. The flags of the
 * counting tests are globals, which is why tests that depend on them set them first.
 */
#include "script/act_test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ctl_test_util.h"

namespace {

using namespace ctl_test::names;

TEST(ActAnalog, CommandLinesGiveSubCommandsAndParameters) {
  struct row {
    const char* line;
    uint16_t sub;
    bytes params;  // packet bytes from 3 on that the command sets
    const char* result;
  };
  // The rows include both ends of the ON/OFF pairs: CARRIER OFF is 0 + 1, TXMUTE off is 6 + 1 and
  // COMP off is 23 + 1. CDATA's 300 shows the cut to one byte, 300 - 256 = 44.
  const row rows[] = {
      {"CARRIER on", 0, {}, "CARRIER: OK"},
      {"CARRIER OFF", 1, {}, "CARRIER: OK"},
      {"LOAD-SYNTH 991", 2, {0xDF, 0x03}, "LOAD_SYNTH: OK"},
      {"SET-ATTN 7", 3, {7}, "SET-ATTN: OK"},
      {"RXMUTE ON", 4, {}, "RXMUTE: OK"},
      {"TXMUTE off", 7, {}, "TXMUTE: OK"},
      {"ST On", 8, {}, "ST: OK"},
      {"SATON 6030", 17, {2}, "SATON: OK"},
      {"SATON 5970", 17, {0}, "SATON: OK"},
      {"SATOFF", 18, {}, "SATOFF: OK"},
      {"DTMF \"#\"", 21, {10}, "DTMF: OK"},
      {"DTMF \"7\"", 21, {7}, "DTMF: OK"},
      {"DTMF OFF", 22, {}, "DTMF: OK"},
      {"COMP off", 24, {}, "Received COMP command"},
      {"CDATA 1 2 3 4 5 300", 20, {1, 2, 3, 4, 5, 44}, "CDATA: OK"},
  };
  for (const auto& r : rows) {
    ctl_test::reset();
    // Only the echoed 46 matters to these commands, so one answer serves every row.
    queue({46, 0, 0, 0, 0});
    run_line(r.line);
    ASSERT_EQ(requests().size(), 1u) << r.line;
    const bytes& q = requests()[0].packet;
    ASSERT_EQ(q.size(), 9u) << r.line;
    EXPECT_EQ(requests()[0].response_length, 5u) << r.line;
    EXPECT_EQ(q[0], 46) << r.line;
    EXPECT_EQ(q[1] | q[2] << 8, r.sub) << r.line;
    // Compares just the parameter bytes a row names; for rows with none, nothing after the
    // sub-command is checked.
    EXPECT_EQ(bytes(q.begin() + 3, q.begin() + 3 + static_cast<long>(r.params.size())), r.params)
        << r.line;
    EXPECT_EQ(texts(), strings{r.result}) << r.line;
  }
}

TEST(ActAnalog, RefusedArgumentsSendNothing) {
  // Covers each way an argument is refused: a word that is neither ON nor OFF, a value just past
  // its range, and an unknown or empty key.
  const std::pair<const char*, const char*> rows[] = {
      {"CARRIER x", "CARRIER: Usage CARRIER ON|OFF"},
      {"RXMUTE xyz", "RXMUTE: Usage RXMUTE ON|OFF"},
      {"TXMUTE \"\"", "TXMUTE: Usage TXMUTE ON|OFF"},
      {"ST yes", "ST: Usage ST ON|OFF"},
      {"COMP no", "COMP: Usage COMP ON|OFF"},
      {"PCM_LB maybe", "PCM_LB: Usage PCM_LB ON|OFF"},
      {"PKT_LB maybe", "PKT_LB: Usage PKT_LB ON|OFF"},
      {"SET-ATTN 8", "SET-ATTN: Attenuation value 0-7"},
      {"SATON 6001", "SATON: Usage SATON 5970 | 6000 | 6030"},
      {"DTMF \"a\"", "DTMA: Invalid Key"},
      {"DTMF \"\"", "DTMA: Invalid Key"},
      {"TERMINATE", "TERMINATE: No ongoing test in progress"},
  };
  for (const auto& [line, shown] : rows) {
    ctl_test::reset();
    // The TERMINATE row is refused only while both flags are false; with one set it would send a
    // request.
    rcvs1_ongoing = wsts_ongoing = false;
    run_line(line);
    EXPECT_TRUE(requests().empty()) << line;
    EXPECT_EQ(texts(), strings{shown}) << line;
  }
}

TEST(ActAnalog, RejectionShowsOnlyTheRejectionText) {
  ctl_test::reset();
  // A one-byte answer that does not repeat 46 is a rejection, and its byte selects the text shown.
  queue({24});
  run_line("CARRIER ON");
  EXPECT_EQ(texts(), strings{"NUVA is not in proper mode (online/offline) for this command."});
  ctl_test::reset();
  run_line("SATOFF");  // time-out: one line, and no code left from an earlier answer
  EXPECT_EQ(texts(), strings{"There was a timeout (no response received)"});
  ctl_test::reset();
  queue({});  // nothing arrived: a bad length, not the 24 still in the buffer
  run_line("CARRIER ON");
  EXPECT_EQ(texts(), strings{"There was an error (bad crc, bad length, etc)"});
}

TEST(ActAnalog, CountingTestsOneAtATime) {
  ctl_test::reset();
  rcvs1_ongoing = wsts_ongoing = false;
  queue({46, 0, 0, 0, 0});
  run_line("RCVS1");
  EXPECT_TRUE(rcvs1_ongoing);
  // Refused before any exchange, so no answer is queued for it and the next one goes to TERMINATE.
  // That is also why two requests, not three, are counted below.
  run_line("WSTS");
  queue({46, 0, 0, 0x1A, 0x2B});
  run_line("TERMINATE");
  EXPECT_FALSE(rcvs1_ongoing);
  EXPECT_EQ(texts(), (strings{"RCVS1: Test begun.", "WSTS: Already doing RCVS1 test",
                              "RCVS1: Uncorrected = 1A,  Corrected =  2B"}));
  ASSERT_EQ(requests().size(), 2u);
  // The low byte of the sub-command: 19 is TERMINATE.
  EXPECT_EQ(requests()[1].packet[1], 19);

  // Clears the shown lines only; the flags and the request list carry on into the second half.
  script_test::shown().clear();
  queue({46, 0, 0, 0, 0});
  run_line("WSTS");
  run_line("RCVS1");
  queue({20});  // a failed TERMINATE keeps the test running
  run_line("TERMINATE");
  EXPECT_TRUE(wsts_ongoing);
  // The word sync count is read low byte first, so 34 12 must show as 1234.
  queue({46, 0, 0, 0x34, 0x12});
  run_line("TERMINATE");
  EXPECT_FALSE(wsts_ongoing);
  EXPECT_EQ(texts(), (strings{"WSTS: Test begun", "RCVS1: Already doing WSTS test",
                              "Incorrect or inconsistent parameters in command.",
                              "WSTS: Word syncs cnt = 1234"}));
  // A failed start clears its flag.
  wsts_ongoing = true;
  queue({19});
  rcvs1_ongoing = false;
  wsts_ongoing = false;
  run_line("WSTS");
  EXPECT_FALSE(wsts_ongoing);
}

TEST(ActAnalog, RssiAndLoopBacks) {
  ctl_test::reset();
  queue({46, 0, 0, 0x7F, 0});
  run_line("RSSI");
  // A loop-back succeeds when the first byte repeats its code; the ON or OFF in the text comes
  // from the command line, not from the answer's second byte.
  queue({49, 1});
  run_line("PCM_LB on");
  queue({50, 0});
  run_line("PKT_LB OFF");
  EXPECT_EQ(texts(),
            (strings{"RSSI = 007F", "PCM_LB: Vocoder PCM_LB ON", "PKT_LB: Vocoder PKT_LB OFF"}));
  ASSERT_EQ(requests().size(), 3u);
  EXPECT_EQ(requests()[1].packet, (bytes{49, 1}));
  EXPECT_EQ(requests()[2].packet, (bytes{50, 0}));
  EXPECT_EQ(requests()[2].response_length, 2u);
  // An answer without the RSSI byte is a bad length, not a silent success.
  ctl_test::reset();
  // Three bytes pass the echo check but stop just before byte 3, where the RSSI value would be.
  queue({46, 0, 0});
  run_line("RSSI");
  EXPECT_EQ(texts(), strings{"There was an error (bad crc, bad length, etc)"});
}

}  // namespace

namespace {

using namespace ctl_test::names;

// TERMINATE reads its counts only when they arrived: a short answer ends the
// test as a bad length, not with counts left from an earlier answer.
TEST(ActAnalog, TerminateWithAShortAnswer) {
  ctl_test::reset();
  rcvs1_ongoing = wsts_ongoing = false;
  queue({46, 0, 0, 0x1A, 0x2B});
  run_line("RCVS1");
  // No answer is queued for this TERMINATE, so it times out and leaves the test marked as running.
  // The RCVS1 below is still accepted, since only WSTS blocks it.
  run_line("TERMINATE");
  queue({46, 0, 0, 0, 0});
  run_line("RCVS1");
  // Drops the lines of the steps above, so the final comparison sees only the last TERMINATE.
  script_test::shown().clear();
  // The echo is right, so analog_send succeeds and the flag is cleared, but the two count bytes
  // are absent.
  queue({46, 0, 0});
  run_line("TERMINATE");
  EXPECT_FALSE(rcvs1_ongoing);
  EXPECT_EQ(texts(), strings{"There was an error (bad crc, bad length, etc)"});
}

}  // namespace
