/*
 * Drives the control commands mostly as script lines and checks both ends: the request bytes that
 * went out and the lines shown on the script window. A test resets the shared state, queues the
 * handset's answers, runs a line and then reads requests() and texts(). An answer has to be queued
 * before the line that consumes it, and a line run with nothing queued meets a time-out. Small
 * builders make long answers whose bytes follow from their positions, so an expected line can be
 * worked out by hand. A few cases call dial_digits or phone_state_show directly.
 */
#include "script/act_ctl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "script/ctl_test_util.h"

namespace {

using namespace ctl_test::names;

TEST(ActCtl, CommandLinesGiveTheirRequests) {
  struct row {
    const char* line;
    bytes request;  // the named bytes; the rest is compared by length only
    uint16_t request_length, response_length;
    const char* result;
  };
  // This row names all 36 bytes, so the digit places after the seventh are compared as zeros too.
  // The count is at byte 1, the digits start at 2 and the option is at 34.
  bytes dial(36, 0);
  dial[0] = 53;
  dial[1] = 7;
  memcpy(&dial[2], "5551234", 7);
  dial[34] = 3;  // m
  const row rows[] = {
      {"MODE OFFLINE-D", {41, 1, 0}, 3, 3, "Successful mode change"},
      {"MODE RESET", {41, 2, 0}, 3, 3, "Successful mode change"},
      {"DIAL \"555-1234\" m", dial, 36, 1, "DIAL DONE"},
      {"DIAL_END", {54}, 1, 1, "DIAL_END DONE"},
      {"KEY_HOLD END", {32, 1, 81}, 3, 3, "KEY DONE"},
      {"KEY ONE", {32, 0, 49}, 3, 3, "KEY DONE"},
      {"HS_LOCK L", {33, 0, 0}, 3, 3, "Keypad locked"},
      {"HS_LOCK U", {33, 1, 0}, 3, 3, "Keypad unlocked"},
      {"SEQ_NUMS", {60}, 1, 1, "Sequence Number Request Successful"},
      {"SLEEP on", {61, 1}, 2, 1, "Sleep Request Successful"},
      {"SLEEP OFF", {61, 0}, 2, 1, "Sleep Request Successful"},
  };
  for (const auto& r : rows) {
    ctl_test::reset();
    // The answer has the command's full response length, so no bad-length line can join the
    // expected result.
    queue(packet(r.request[0], r.response_length));
    run_line(r.line);
    // ASSERT stops the test here, because the next line would index an empty list if nothing had
    // been sent.
    ASSERT_EQ(requests().size(), 1u) << r.line;
    const auto& s = requests()[0];
    EXPECT_EQ(s.packet.size(), r.request_length) << r.line;
    EXPECT_EQ(s.response_length, r.response_length) << r.line;
    // Only as many bytes as the row names are compared, so a row may leave out the end of a longer
    // request.
    EXPECT_EQ(bytes(s.packet.begin(), s.packet.begin() + static_cast<long>(r.request.size())),
              r.request)
        << r.line;
    EXPECT_EQ(texts(), strings{r.result}) << r.line;
  }
}

TEST(ActCtl, DialKeepsOnlyDigitsAndAtMost32) {
  uint8_t out[40] = {};
  EXPECT_EQ(dial_digits("555-1234", out), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), "5551234");
  // The text holds 35 digits running 1 to 9, 0, 1 and so on. The 32nd is therefore a 2, and the
  // last three are dropped.
  EXPECT_EQ(dial_digits("(1) 23 45678901234567890123456789012345", out), 32u);
  EXPECT_EQ(out[0], '1');
  EXPECT_EQ(out[31], '2');
  // A text without digits gives a count of 0 and is not an error.
  EXPECT_EQ(dial_digits("abc", out), 0u);
}

TEST(ActCtl, RefusalsSendNothing) {
  struct row {
    uint16_t model;
    const char* line;
    const char* shown;
  };
  const row rows[] = {
      {0, "SLEEP maybe", "SLEEP: Usage SLEEP ON|OFF"},
      {0, "SPC \"12345\"", "6 digit string expected, characters 0..9 only"},
      {0, "SPC \"1234567\"", "6 digit string expected, characters 0..9 only"},
      {0, "SPC \"12a456\"", "Bad characters in security code...0 to 9 only"},
      {2, "GET_SCREEN", "Invalid command for this model"},
      {3, "GET_SCREEN", "Invalid command for this model"},
      {5, "GET_SCREEN", "Invalid command for this model"},
      {0, "MULTI_ADDR 256", "Multidrop address out of range. (1-255)"},
      {0, "MULTI_ADDR -1", "Multidrop address out of range. (1-255)"},
  };
  for (const auto& r : rows) {
    // The model is set for each row because GET_SCREEN is refused by model, while the other lines
    // are refused for their arguments.
    ctl_test::reset(r.model);
    run_line(r.line);
    // No answer is queued, and the empty request list shows that the refusal came before any
    // exchange.
    EXPECT_TRUE(requests().empty()) << r.line;
    ASSERT_EQ(script_test::shown().size(), 1u) << r.line;
    EXPECT_EQ(script_test::shown()[0].text, r.shown) << r.line;
    // The colour is checked as well as the text: a refusal is a warning, not a result.
    EXPECT_EQ(script_test::shown()[0].attr, script_colour_attr(kColWarning)) << r.line;
  }
}

TEST(ActCtl, FailuresShowStatusAndRejection) {
  ctl_test::reset();
  run_line("DIAL_END");  // no answer: a time-out has no response code to show
  EXPECT_EQ(texts(), (strings{"There was a timeout (no response received)"}));
  ctl_test::reset();
  // The answer starts with 24 instead of the 41 that MODE sent, so it counts as a rejection and
  // its own text is shown.
  queue({24});
  run_line("MODE OFFLINE-A");
  EXPECT_EQ(texts(), strings{"NUVA is not in proper mode (online/offline) for this command."});
  // An answer of no bytes: a bad length, not the code the last one left.
  ctl_test::reset();
  queue({});
  run_line("MODE OFFLINE-A");
  EXPECT_EQ(texts(), strings{"There was an error (bad crc, bad length, etc)"});
  // ERR_CLR is included because it goes through req_msg and rsp_msg, not through the send helper
  // that MODE uses.
  ctl_test::reset();
  queue({});
  run_line("ERR_CLR 1");
  EXPECT_EQ(texts(), strings{"There was an error (bad crc, bad length, etc)"});
}

TEST(ActCtl, KeypadFlagFollowsOnlySuccessfulLocks) {
  ctl_test::reset();
  ctl_keypad_locked = false;
  queue({33, 0, 0});
  run_line("HS_LOCK L");
  EXPECT_TRUE(ctl_keypad_locked);
  // A rejected unlock must leave the flag true. The reverse case follows, where a rejected lock
  // must leave it false, so a flag that was always set or always cleared would fail one of the
  // two.
  queue({20});
  run_line("HS_LOCK U");
  EXPECT_TRUE(ctl_keypad_locked);
  // Set by hand, since the unlock above was refused.
  ctl_keypad_locked = false;
  queue({20});
  run_line("HS_LOCK L");
  EXPECT_FALSE(ctl_keypad_locked);
}

TEST(ActCtl, SpcResultsAndTheCodeDoesNotStay) {
  ctl_test::reset();
  // Byte 1 of the answer carries the verdict: 1 for an accepted code, 0 for a refused one.
  queue({65, 1});
  run_line("SPC \"000000\"");
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].packet, (bytes{65, '0', '0', '0', '0', '0', '0'}));
  EXPECT_EQ(texts(), strings{"Successfully sent the correct SPC - SP is unlocked"});
  // The request was checked from the recorded copy; this looks at the live buffer, where the six
  // digits after the code byte must now be zero.
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(act_req_buf[kPktOffset + i], 0) << i;

  // Only the shown lines are cleared, so that texts() holds the second command's output alone.
  script_test::shown().clear();
  queue({65, 0});
  run_line("SPC \"123456\"");
  EXPECT_EQ(texts(), (strings{"Sent the incorrect SPC - SP is still locked",
                              "Comm with phone will be timed out for 10 secs"}));
}

TEST(ActCtl, PhoneStateNames) {
  struct row {
    uint8_t state;
    uint16_t events;
    const char* first;
  };
  // The rows cover a name from each table and both ways past the end: analog state 12 with nine
  // names, and CDMA state 14 (0x8E without bit 7) with fourteen, whose last index is 13.
  const row rows[] = {
      {0x82, 12, "Current Phone State: CDMA Idle"},
      {0x0C, 0, "Current Phone State: 0C (Analog)"},
      {0x8E, 0, "Current Phone State: 0E (CDMA)"},
      {0x08, 3, "Current Phone State: Analog System Access"},
      {0x00, 3, "Current Phone State: No Service"},
  };
  for (const auto& r : rows) {
    ctl_test::reset();
    // The event count is sent low byte first.
    queue({63, r.state, static_cast<uint8_t>(r.events), static_cast<uint8_t>(r.events >> 8)});
    run_line("PHONE_STATE");
    char events[32];
    snprintf(events, sizeof events, "Event Count: %5u", unsigned{r.events});
    EXPECT_EQ(texts(), (strings{r.first, events})) << int{r.state};
  }
  // The name keeps its padding on the line itself.
  ctl_test::reset();
  // texts() gives the names without their trailing blanks, so the raw window is read instead. The
  // event count is the last line, which puts the state one above it: 21 characters of label and 25
  // of padded name make 46.
  phone_state_show(bytes{63, 0x82, 0, 0}.data(), 4);
  EXPECT_EQ(std::string(script_win_text[kWinLines - 2], 46),
            "Current Phone State: CDMA Idle                ");
}

// A result line: texts at their columns on blanks, trailing blanks removed.
std::string cols(std::initializer_list<std::pair<size_t, const char*>> items) {
  // The 74 blanks match the width of a pilot row, and trimming the end makes the string comparable
  // with what texts() returns.
  std::string line(74, ' ');
  for (const auto& [col, text] : items) line.replace(col, strlen(text), text);
  return script_test::trim(line.c_str());
}

// Record i gets PN 100 + i and strength i, so each number on a line tells which record it came
// from. The counts are set apart from records, which lets a test ask for more pilots than it
// supplies.
bytes pilot_answer(uint8_t active, uint8_t cand, uint8_t neigh, uint16_t inc, size_t records) {
  bytes p = packet(64, 134);
  ctl_test::put16(p, 1, inc);
  p[3] = active;
  p[4] = cand;
  p[5] = neigh;
  for (size_t i = 0; i < records && i < 32; ++i) {
    ctl_test::put16(p, 6 + 4 * i, static_cast<uint16_t>(100 + i));
    ctl_test::put16(p, 8 + 4 * i, static_cast<uint16_t>(i));
  }
  return p;
}

TEST(ActCtl, PilotSetsColumns) {
  ctl_test::reset();
  queue(pilot_answer(2, 0, 15, 4, 17));
  run_line("PILOT_SETS");
  const strings t = texts();
  ASSERT_EQ(t.size(), 13u);  // two headings, 10 rows, the increment
  EXPECT_EQ(t[0], "Active Set       Candidate Set    Neighbor Set");
  EXPECT_EQ(t[1], "PN    Strength   PN    Strength   PN    Strength   PN    Strength");
  // Row 0: active 0, neighbour 0 (record 2), neighbour 10 (record 12).
  EXPECT_EQ(
      t[2],
      cols({{0, " 100"}, {6, "    0"}, {34, " 102"}, {40, "    2"}, {51, " 112"}, {57, "   12"}}));
  EXPECT_EQ(
      t[3],
      cols({{0, " 101"}, {6, "    1"}, {34, " 103"}, {40, "    3"}, {51, " 113"}, {57, "   13"}}));
  // Row 4 is the last with a fourth pair: 15 neighbours put numbers 10 to 14 beside 0 to 4.
  // Neighbour 14 is record 16, after the two active ones.
  EXPECT_EQ(t[6], cols({{34, " 106"}, {40, "    6"}, {51, " 116"}, {57, "   16"}}));
  EXPECT_EQ(t[7], cols({{34, " 107"}, {40, "    7"}}));
  EXPECT_EQ(t[11], cols({{34, " 111"}, {40, "   11"}}));
  EXPECT_EQ(t[12], "Remaining Set Pilot Inc:    4");
}

TEST(ActCtl, PilotCountsAreCutToTheRecordsPresent) {
  // Counts that add up past the 32 records: the neighbours are cut to 28.
  ctl_test::reset();
  // The counts add up to 204, but 32 records are all the answer can hold, so having all 32 brings
  // no bad-length line and the total stays at 13.
  queue(pilot_answer(4, 0, 200, 1, 32));
  run_line("PILOT_SETS");
  strings t = texts();
  ASSERT_EQ(t.size(), 13u);
  EXPECT_EQ(t[2].substr(51), " 114     14");  // neighbour 10 = record 14
  // A response of 6 + 3 records: only three pilots, whatever the counts say.
  ctl_test::reset();
  bytes p = pilot_answer(5, 5, 5, 2, 3);
  // Three whole records and two stray bytes: (20 - 6) / 4 is 3, so the stray bytes show no pilot.
  // The active set takes all three and the other sets get none.
  p.resize(6 + 12 + 2);
  queue(p);
  run_line("PILOT_SETS");
  t = texts();
  // Two headings, three rows, the increment and the bad-length line, since the counts ask for 15
  // records.
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[1], "PN    Strength   PN    Strength   PN    Strength");
  EXPECT_EQ(t[2], cols({{0, " 100"}, {6, "    0"}}));
  EXPECT_EQ(t[4], cols({{0, " 102"}, {6, "    2"}}));
  EXPECT_EQ(t[6], "There was an error (bad crc, bad length, etc)");
}

bytes screen_answer(size_t size) {
  bytes p = packet(34, size);
  // Each byte is a letter fixed by its position, so byte 2 is C and byte 26 is A again. Byte 1
  // becomes B, which is not zero and reads as backlight on.
  for (size_t i = 1; i < size; ++i) p[i] = static_cast<uint8_t>('A' + i % 26);
  return p;
}

TEST(ActCtl, GetScreenPerModel) {
  ctl_test::reset(1);  // portable: 4 x 10
  bytes p = screen_answer(107);
  p[1] = 1;
  // The number fields are overwritten at the offsets of the portable's layout; the letters
  // elsewhere stay in place for the rows.
  ctl_test::put16(p, 43, 0xBEEF);
  ctl_test::put16(p, 85, 0x0102);
  p[87] = 0x3C;
  ctl_test::put16(p, 89, 25);
  queue(p);
  run_line("GET_SCREEN");
  const strings t = texts();
  // Backlight, two headings, two blocks of four rows, two annunciator lines, RSSI and blink rate.
  ASSERT_EQ(t.size(), 15u);
  EXPECT_EQ(t[0], "Backlight ON");
  EXPECT_EQ(t[1], "SCREEN:");
  EXPECT_EQ(t[2], "CDEFGHIJKL");  // bytes 2-11
  EXPECT_EQ(t[5], "GHIJKLMNOP");  // bytes 32-41
  EXPECT_EQ(t[6], "Annunciators : BEEF");
  EXPECT_EQ(t[7], "BLINK SCREEN:");
  EXPECT_EQ(t[8], std::string("TUVWXYZABC"));  // bytes 45-54
  EXPECT_EQ(t[12], "Blink Annunciators : 0102");
  EXPECT_EQ(t[13], "RSSI : 3C");
  EXPECT_EQ(t[14], "Blink Rate : 0025");
  EXPECT_EQ(script_test::shown()[2].attr, script_colour_attr(2));

  ctl_test::reset(0);  // mobile: 2 x 8, backlight off
  p = screen_answer(107);
  p[1] = 0;
  queue(p);
  run_line("GET_SCREEN");
  EXPECT_EQ(texts()[0], "Backlight OFF");
  EXPECT_EQ(texts()[2], "CDEFGHIJ");
  // The mobile has two rows in each block instead of four, hence four lines fewer than the
  // portable.
  EXPECT_EQ(texts().size(), 11u);
}

TEST(ActCtl, ShortGetScreenShowsOnlyWhatArrived) {
  ctl_test::reset(4);  // rowan: 4 x 12, characters at 2-49
  // Two rows of 12 fill bytes 2 to 25, which leaves bytes 26 to 29 for the third. The fourth row
  // and the blinking ones start past the end and are left out.
  queue(screen_answer(30));
  run_line("GET_SCREEN");
  const strings t = texts();
  // Two full rows, a part of the third, then the texts that need no bytes.
  EXPECT_EQ(t, (strings{"Backlight ON", "SCREEN:", "CDEFGHIJKLMN", "OPQRSTUVWXYZ", "ABCD",
                        "BLINK SCREEN:", "There was an error (bad crc, bad length, etc)"}));
}

// An answer that ends before the field a result is made of shows the
// bad-length line after what did arrive, never a value the handset did not
// send (a silent command, "No errors", an SPC refused) as if it had.
TEST(ActCtl, ShortAnswersEndWithTheBadLengthLine) {
  const std::string bad = "There was an error (bad crc, bad length, etc)";
  struct row {
    const char* line;
    bytes answer;
    strings shown;
  };
  // Most answers stop just before a field that is needed: eight bytes of a nine-byte time stamp,
  // or a state with half its event count. The two pilot bytes end before the increment is whole,
  // so that line is missing too.
  const row rows[] = {
      {"TIMESTAMP", {29}, {bad}},
      {"TIMESTAMP", {29, 0, 0, 0, 0, 0, 0, 0}, {bad}},
      {"PHONE_STATE", {63}, {bad}},
      {"PHONE_STATE", {63, 0x82, 7}, {"Current Phone State: CDMA Idle", bad}},
      {"SPC \"000000\"", {65}, {bad}},
      {"TO_DATA_MODE", {68}, {bad}},
      {"PILOT_SETS",
       {64, 4},
       {"Active Set       Candidate Set    Neighbor Set",
        "PN    Strength   PN    Strength   PN    Strength", bad}},
      {"GET_SCREEN", {34}, {"SCREEN:", "BLINK SCREEN:", bad}},
  };
  for (const auto& r : rows) {
    ctl_test::reset();
    queue(r.answer);
    run_line(r.line);
    EXPECT_EQ(texts(), r.shown) << r.line << " with " << r.answer.size() << " bytes";
  }
  // The whole answers of those lengths show no such line.
  ctl_test::reset();
  queue({65, 1});
  run_line("SPC \"000000\"");
  // No reset comes between these lines, so the loop below checks the output of all three commands
  // together.
  queue({63, 0x82, 7, 0});
  run_line("PHONE_STATE");
  queue(packet(34, 43));  // the mobile's layout ends with the blink rate at 41-42
  run_line("GET_SCREEN");
  for (const auto& t : texts()) EXPECT_NE(t, bad);
}

TEST(ActCtl, Timestamp) {
  ctl_test::reset();
  bytes p = packet(29, 9);
  // An all-zero count must give the first moment of the clock, 6 January 1980, with zero
  // milliseconds.
  queue(p);
  run_line("TIMESTAMP");
  EXPECT_EQ(texts(), strings{"TIMESTAMP:   1/06/80 00:00:00.000"});
  // One day, 2.5 s and 1/1600 s: r = 801 gives 500 ms.
  ctl_test::reset();
  // Built backwards from the display's own divisions: seconds times 1600, plus the odd units,
  // times 32768. The product needs more than 32 bits, hence the ull.
  const uint64_t units = (86400ull * 1600 + 2 * 1600 + 801) * 32768;
  // The eight bytes follow the code, lowest first.
  for (int i = 0; i < 8; ++i) p[1 + i] = static_cast<uint8_t>(units >> (8 * i));
  queue(p);
  run_line("TIMESTAMP");
  EXPECT_EQ(texts(), strings{"TIMESTAMP:   1/07/80 00:00:02.500"});
}

TEST(ActCtl, ToDataMode) {
  ctl_test::reset();
  // Both answers are queued first and are used in order, one for each run of the command.
  queue({68, 1});
  queue({68, 0});
  run_line("TO_DATA_MODE");
  run_line("TO_DATA_MODE");
  EXPECT_EQ(texts(), (strings{"Successful cmd: Serial Mode changed to Data Mode",
                              "Successful cmd: Serial Mode NOT changed to Data Mode"}));
}

TEST(ActCtl, MultiDropSettings) {
  ctl_test::reset();
  // The lines below build on each other, since each one acts on the settings the previous one
  // left; only the starting state is forced.
  multi_ok = 0;
  run_line("MULTI_ADDR");
  run_line("MULTI_ADDR 7");
  EXPECT_EQ(multi_ok, 1);
  EXPECT_EQ(tx_hdlc_addr_g, 7);
  run_line("MULTI_ADDR");
  run_line("MULTI_ADDR 255");
  // The search shows nothing, so six commands give five lines.
  run_line("MULTI_ADDR_SEARCH");
  EXPECT_EQ(hdlc_addr_search_status, 1);
  run_line("MULTI_ADDR 0");
  EXPECT_EQ(multi_ok, 0);
  EXPECT_EQ(hdlc_addr_search_status, 0);
  // These commands change local settings only and must not talk to the handset.
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(texts(),
            (strings{"Multidrop disabled (no address)", "Sending messages to mobile address: 007",
                     "Sending messages to mobile address: 007",
                     "Sending broadcast messages; address: 255", "Multidrop disabled."}));
}

}  // namespace
