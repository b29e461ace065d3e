// Requests of every command code and the fields of their answers, through a
// runner and a socket pair, as the console sees them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "sim/sim_test_link.h"

namespace kvsim::test {
namespace {

// Sends request packets to the simulated handset and checks the code, length and single fields of
// each answer. The earlier tests go through a test_link, whose exchange() hands over one request
// and yields the answer or nothing, so they run in real time. The last three call
// handset::answer() directly and pass the time themselves, so no waiting is involved. The long
// request table runs on a single handset, and what one row leaves behind (poked bytes, a typed
// digit, a call, the mode) is what later rows look at. All link tests start from base_config(),
// which fixes the seed and the clock and turns the handset's own messages off.
constexpr double epoch = 536000000.0;  // handset time at start, seconds since 1980

handset_device_config base_config() {
  handset_device_config c;
  c.hs.seed = 7;
  c.hs.epoch_s = epoch;
  // With no acquisition time the init state passes to idle at the first step, so a test can dial
  // or expect state 0x82 without waiting.
  c.hs.acquire_s = 0;
  // Long enough for a 300 ms wait to fall inside the silence, short enough to sit it out in a
  // test.
  c.hs.spc_silence_s = 1;
  c.hs.msg_rate = 0;  // no messages (and no error log entries) of their own
  c.hs.identity.esn = 0x12345678;
  return c;
}

// Builds an NV read or write: code, item number low byte first, 128 data bytes and a 16-bit
// status, 1 + 2 + 128 + 2 = 133. Item 32 with index 4 starts 26 20 00 04. Byte 3 is the index only
// for items kept per NAM; for a plain item such as 62 it is already the first byte of the value.
bytes nv_packet(uint8_t code, uint16_t item, uint8_t index = 0) {
  bytes p(133, 0);
  p[0] = code;
  p[1] = static_cast<uint8_t>(item);
  p[2] = static_cast<uint8_t>(item >> 8);
  p[3] = index;
  return p;
}

// The digits start at byte 2 and the service option sits at byte 34, so at most 32 digits fit. The
// length is not checked here; a 33rd digit would be overwritten by the service option.
bytes dial_packet(const char* digits) {
  bytes p(36, 0);
  p[0] = cmd::dial;
  p[1] = static_cast<uint8_t>(std::strlen(digits));
  std::memcpy(&p[2], digits, std::strlen(digits));
  p[34] = 1;  // service option
  return p;
}

// One request and what to expect of its answer. A null check means that the code and the length
// say enough.
struct row {
  const char* what;
  bytes request;
  uint8_t code;   // expected response code
  size_t length;  // expected response length (0: not checked)
  std::function<void(const bytes&)> check;
};

// Runs in order on one handset: some rows depend on earlier ones.
std::vector<row> command_table() {
  // Keep the order when adding rows. The poke of 0xA5 at 0x10000200 feeds the peek after it, the
  // digit typed by "key" is what "screen" shows, the refused NV rows must come before the service
  // programming code, and the analog RSSI is accepted only after "offline analog". "sequence
  // numbers" changes how all rows after it are sent, so it stands near the end.
  return {
      {"version",
       {0x00},
       0x00,
       55,
       [](const bytes& r) {
         EXPECT_EQ(std::string(r.begin() + 39, r.begin() + 47), "KVSIM100");
         EXPECT_EQ(r[49], 0);  // model
         EXPECT_EQ(get16(r, 50), 271);
       }},
      {"status",
       {0x0C},
       0x0C,
       48,
       [](const bytes& r) {
         EXPECT_EQ(get32(r, 4), 0x12345678u);
         EXPECT_EQ(get16(r, 8), 1);          // CDMA
         // The seven digits are packed as in the CDMA and AMPS standards: 555 - 111 = 444, the 1
         // as it is, 234 - 111 = 123, which gives 444 * 16384 + 1 * 1024 + 123 = 7275643.
         EXPECT_EQ(get32(r, 10), 7275643u);  // (619) 555-1234
         // The area code in the same packing: 619 - 111 = 508.
         EXPECT_EQ(get16(r, 18), 508);
         EXPECT_EQ(get16(r, 23), 2);   // paging
         EXPECT_EQ(get16(r, 37), 84);  // strongest pilot
       }},
      {"peek bytes",
       {0x02, 0x6C, 0x00, 0x40, 0x00, 16, 0},
       0x02,
       23,
       [](const bytes& r) {
         EXPECT_EQ(get16(r, 5), 16);
         EXPECT_EQ(get16(r, 1), 0x6C);
       }},
      {"peek words", {0x03, 0, 0, 0, 0x10, 8, 0}, 0x03, 23, nullptr},
      {"peek dwords", {0x04, 0, 0, 0, 0x10, 4, 0}, 0x04, 23, nullptr},
      {"peek too many", {0x02, 0, 0, 0, 0x10, 17, 0}, cmd::bad_parm, 0, nullptr},
      {"poke byte", {0x05, 0x00, 0x02, 0x00, 0x10, 1, 0xA5, 0, 0, 0}, 0x05, 10, nullptr},
      {"peek it back",
       {0x02, 0x00, 0x02, 0x00, 0x10, 1, 0},
       0x02,
       23,
       [](const bytes& r) { EXPECT_EQ(r[7], 0xA5); }},
      {"poke word", {0x06, 0, 2, 0, 0x10, 1, 0x34, 0x12, 0, 0}, 0x06, 10, nullptr},
      {"poke dword", {0x07, 0, 2, 0, 0x10, 1, 1, 2, 3, 4, 0, 0, 0, 0}, 0x07, 14, nullptr},
      {"poke count 0", {0x05, 0, 2, 0, 0x10, 0, 1, 0, 0, 0}, cmd::bad_parm, 0, nullptr},
      {"outp byte", {0x08, 0x34, 0x12, 0xAB}, 0x08, 4, nullptr},
      {"inp byte", {0x0A, 0x34, 0x12}, 0x0A, 4, [](const bytes& r) { EXPECT_EQ(r[3], 0xAB); }},
      {"outp word", {0x09, 0x00, 0x03, 0xCD, 0xAB}, 0x09, 5, nullptr},
      {"inp word",
       {0x0B, 0x00, 0x03},
       0x0B,
       5,
       [](const bytes& r) { EXPECT_EQ(get16(r, 3), 0xABCD); }},
      {"vocoder poke", {0x0E, 0xCC, 0x04, 0x22, 0x11}, 0x0E, 5, nullptr},
      {"vocoder peek",
       {0x0D, 0xCC, 0x04},
       0x0D,
       19,
       [](const bytes& r) { EXPECT_EQ(get16(r, 3), 0x1122); }},
      {"set log mask", {0x0F, 0x00, 0x88, 0x00, 0x00}, 0x0F, 5, nullptr},
      {"get log",
       {0x10},
       0x10,
       0,
       [](const bytes& r) {
         // Both outcomes are right here: the mask 0x8800 (bits 11 and 15) was set only one row
         // earlier, so the queue may still be empty, and then the answer is the four header bytes
         // with length 0.
         ASSERT_GE(r.size(), 4u);
         EXPECT_EQ(get16(r, 2) + 4u, r.size());
         if (r.size() > 4) {
           EXPECT_EQ(get16(r, 4), get16(r, 2));  // the packet's own length
         }
       }},
      {"NV peek", {0x11, 0x10, 0x00, 32}, 0x11, 36, nullptr},
      {"NV peek too long", {0x11, 0x10, 0x00, 33}, cmd::bad_parm, 0, nullptr},
      {"NV poke while locked", bytes{0x12, 0x10, 0x00, 1, 0x55}, cmd::bad_spc, 0, nullptr},
      {"signal information",
       {0x19},
       0x19,
       13,
       [](const bytes& r) { EXPECT_EQ(r[2], 127); }},  // no traffic: tx off
      {"Markov", {0x1A}, 0x1A, 106, [](const bytes& r) { EXPECT_EQ(get16(r, 4), 0x8000); }},
      {"Markov reset", {0x1B}, 0x1B, 1, nullptr},
      {"time stamp",
       {0x1D},
       0x1D,
       9,
       [](const bytes& r) {
         uint64_t ts = 0;
         // The stamp is eight bytes, low byte first, after the code; going from byte 7 down to 0
         // puts the highest byte in first.
         for (int i = 7; i >= 0; --i) ts = ts << 8 | r[1 + i];
         // The low 15 bits are a fraction, and the rest counts 1600 units to the second.
         const double secs = static_cast<double>(ts / 32768 / 1600);
         // The clock runs on from the epoch while the rows execute, hence the wide margin.
         EXPECT_NEAR(secs, epoch, 30.0);
       }},
      {"analyzer parameters", {0x1E, 0x00, 0xF8, 48, 0}, 0x1E, 1, nullptr},
      {"analyzer width 0", {0x1E, 0x00, 0xF8, 0, 0}, cmd::bad_parm, 0, nullptr},
      {"debug messages", {0x1F, 0, 0}, 0x1F, 87, nullptr},
      {"messages at NONE",
       {0x1F, 0xFF, 0},
       0x1F,
       87,
       [](const bytes& r) { EXPECT_EQ(r[11], 0xFF); }},
      {"key", {0x20, 0, '5'}, 0x20, 3, nullptr},
      {"key hold 2", {0x20, 2, '5'}, cmd::bad_parm, 0, nullptr},
      {"keypad lock", {0x21, 0, 0}, 0x21, 3, nullptr},
      {"keypad unlock", {0x21, 1, 0}, 0x21, 3, nullptr},
      {"keypad lock 2", {0x21, 2, 0}, cmd::bad_parm, 0, nullptr},
      {"screen",
       {0x22},
       0x22,
       107,
       [](const bytes& r) { EXPECT_EQ(r[2], '5'); }},  // the digit typed
      {"parameters", {0x23}, 0x23, 209, nullptr},
      {"13k parameters on a mobile", {0x43}, cmd::bad_cmd, 0, nullptr},
      {"clear parameters", {0x24, 0xFF, 0xFF, 0, 0, 0, 0}, 0x24, 9, nullptr},
      {"parameter id out of range", {0x24, 100, 0, 0, 0, 0, 0}, cmd::bad_parm, 0, nullptr},
      {"NV read ESN", nv_packet(0x26, 0), 0x26, 133,
       [](const bytes& r) {
         EXPECT_EQ(get32(r, 3), 0x12345678u);
         // The last two bytes are the status of the item, 0 for done. The two rows below still get
         // code 0x26 and carry their failure here, as 6 and 8, whereas the locked A_KEY read is
         // refused with an error code.
         EXPECT_EQ(get16(r, 131), 0);
       }},
      {"NV read NAM 4", nv_packet(0x26, 32, 4), 0x26, 133,
       [](const bytes& r) { EXPECT_EQ(get16(r, 131), 6); }},
      {"NV read item 208", nv_packet(0x26, 208), 0x26, 133,
       [](const bytes& r) { EXPECT_EQ(get16(r, 131), 8); }},
      {"NV read A_KEY while locked", nv_packet(0x26, 25), cmd::bad_spc, 0, nullptr},
      {"NV write while locked", nv_packet(0x27, 62), cmd::bad_spc, 0, nullptr},
      {"error log",
       {0x2A},
       0x2A,
       265,
       [](const bytes& r) {
         EXPECT_EQ(get16(r, 1), 3);  // the default entries' counts
         // Five bytes of counts come first, then 20 records of 13 bytes, 5 + 20 * 13 = 265. The
         // file name starts at byte 2 of a record, so at 7 for the first.
         EXPECT_EQ(std::string(r.begin() + 7, r.begin() + 13), "search");
       }},
      {"error log clear", {0x2B, 0}, 0x2B, 2, nullptr},
      {"error log clear 20", {0x2B, 20}, cmd::bad_parm, 0, nullptr},
      {"SER reset", {0x2C}, 0x2C, 1, nullptr},
      {"SER report", {0x2D}, 0x2D, 21, nullptr},
      {"DIP switches set", {0x30, 0x01, 0x01}, 0x30, 3, nullptr},
      {"DIP switches get",
       {0x2F, 0, 0},
       0x2F,
       3,
       [](const bytes& r) { EXPECT_EQ(get16(r, 1), 0x0101); }},
      {"PCM loop-back", {0x31, 1}, 0x31, 2, nullptr},
      {"packet loop-back", {0x32, 0}, 0x32, 2, nullptr},
      {"loop-back 2", {0x31, 2}, cmd::bad_parm, 0, nullptr},
      {"sleep", {0x3D, 1}, 0x3D, 1, nullptr},
      {"sleep 2", {0x3D, 2}, cmd::bad_parm, 0, nullptr},
      {"phone state", {0x3F}, 0x3F, 4, [](const bytes& r) { EXPECT_EQ(r[1], 0x82); }},  // CDMA idle
      {"pilot sets",
       {0x40},
       0x40,
       134,
       [](const bytes& r) {
         EXPECT_EQ(r[3], 1);  // one active pilot when idle
         // The same pilot that the status row found as the strongest.
         EXPECT_EQ(get16(r, 6), 84);
       }},
      {"data mode", {0x44}, 0x44, 2, [](const bytes& r) { EXPECT_EQ(r[1], 0); }},
      {"dial", dial_packet("5551234"), 0x35, 1, nullptr},
      {"dial again while calling", dial_packet("5551234"), cmd::bad_mode, 0, nullptr},
      {"dial a letter", dial_packet("55A"), cmd::bad_parm, 0, nullptr},
      {"dial end", {0x36}, 0x36, 1, nullptr},
      {"analog test while online", {0x2E, 25, 0, 0, 0, 0, 0, 0, 0}, cmd::bad_mode, 0, nullptr},
      {"offline analog", {0x29, 0, 0}, 0x29, 3, nullptr},
      {"analog RSSI", {0x2E, 25, 0, 0, 0, 0, 0, 0, 0}, 0x2E, 5, nullptr},
      {"analog attenuation 8", {0x2E, 3, 0, 8, 0, 0, 0, 0, 0}, cmd::bad_parm, 0, nullptr},
      {"analog sub-command 10", {0x2E, 10, 0, 0, 0, 0, 0, 0, 0}, cmd::bad_parm, 0, nullptr},
      {"mode 3", {0x29, 3, 0}, cmd::bad_parm, 0, nullptr},
      {"reset", {0x29, 2, 0}, 0x29, 3, nullptr},
      {"service programming code",
       {0x41, '0', '0', '0', '0', '0', '0'},
       0x41,
       2,
       [](const bytes& r) { EXPECT_EQ(r[1], 1); }},
      {"sequence numbers", {0x3C}, 0x3C, 1, nullptr},
      {"unknown code 0x01", {0x01}, cmd::bad_cmd, 0, nullptr},
      {"unknown code 0x45", {0x45}, cmd::bad_cmd, 0, nullptr},
      {"status too long", {0x0C, 0x00}, cmd::bad_len, 0, nullptr},
      {"NV read too short", {0x26, 0x00}, cmd::bad_len, 0, nullptr},
      {"peek too short", {0x02, 0, 0}, cmd::bad_len, 0, nullptr},
  };
}

// Uses one link for the whole table; a new one for each row would lose the state the rows build
// on.
TEST(HandsetCommands, EveryCodeAnswersWithItsLayout) {
  auto link = test_link::handset(base_config());
  uint8_t seq_bit = 0;
  bool seq_on = false;
  for (const row& r : command_table()) {
    SCOPED_TRACE(r.what);
    bytes q = r.request;
    // After the 0x3C row the first request goes out with bit 7 set, the next without it: 0x01 is
    // sent as 0x81, 0x45 as 0x45, 0x0C as 0x8C. Without the change of bit a request would count as
    // a retry and get the previous answer again.
    if (seq_on) {  // requests alternate bit 7, starting with it set
      seq_bit ^= 0x80;
      q[0] |= seq_bit;
    }
    auto rsp = link->exchange(q);
    // Stops the whole table, since the later rows would then fail only because of this one.
    ASSERT_TRUE(rsp.has_value());
    EXPECT_EQ((*rsp)[0], r.code);
    if (r.length) {
      EXPECT_EQ(rsp->size(), r.length);
    }
    // The checks read at fixed offsets, so they are run only when the answer has the expected code
    // and not on a shorter error answer.
    if (r.check && (*rsp)[0] == r.code) r.check(*rsp);
    // Set after the exchange, so the 0x3C request itself still goes out with bit 7 clear.
    if (r.request[0] == 0x3C) seq_on = true;
  }
  EXPECT_EQ(link->counts()["received"], command_table().size());
}

// Error answers carry the code, then the start of the request.
TEST(HandsetCommands, RejectionEchoesTheRequest) {
  auto link = test_link::handset(base_config());
  auto rsp = link->exchange({0x55, 1, 2, 3});
  ASSERT_TRUE(rsp);
  EXPECT_EQ(*rsp, (bytes{0x13, 0x55, 1, 2, 3}));
}

// Sends the same write before and after the code: refused at first, then done and read back. The
// A_KEY read, which a locked handset refuses, must succeed as well.
TEST(HandsetSpc, CodeUnlocksNvWritesAndSecretItems) {
  auto link = test_link::handset(base_config());
  bytes w = nv_packet(0x27, 62);  // EAR_LVL
  // Item 62 has no index, so its value goes in byte 3.
  w[3] = 7;
  EXPECT_EQ((*link->exchange(w))[0], cmd::bad_spc);
  EXPECT_EQ((*link->exchange({0x41, '0', '0', '0', '0', '0', '0'}))[1], 1);
  auto rsp = link->exchange(w);
  ASSERT_TRUE(rsp);
  EXPECT_EQ((*rsp)[0], 0x27);
  EXPECT_EQ(get16(*rsp, 131), 0);
  EXPECT_EQ((*link->exchange(nv_packet(0x26, 62)))[3], 7);
  auto key = link->exchange(nv_packet(0x26, 25));
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[0], 0x26);
}

TEST(HandsetSpc, WrongCodeSilencesTheHandset) {
  auto link = test_link::handset(base_config());  // silence of 1 s
  // Taken before the wrong code is sent, so the time measured below includes that exchange and
  // cannot come out shorter than the silence itself.
  const int64_t start = now_ms();
  auto rsp = link->exchange({0x41, '1', '2', '3', '4', '5', '6'});
  ASSERT_TRUE(rsp);
  // The wrong code is still answered, with 0 for refused; the silence begins after that.
  EXPECT_EQ((*rsp)[1], 0);
  EXPECT_FALSE(link->exchange({0x0C}, -1, 300));
  // Asked again until it answers: not before the silence ends.
  std::optional<bytes> again;
  while (!again && now_ms() - start < 3000) again = link->exchange({0x0C}, -1, 200);
  ASSERT_TRUE(again);
  // A little under the full second, to allow for rounding between the two clocks.
  EXPECT_GE(now_ms() - start, 900);
  EXPECT_GE(link->counts()["silent"], 1u);
}

// Writes one secret and one plain item, then reads the file itself and expects only the plain one
// in it.
TEST(HandsetSpc, SecretItemsStayOutOfTheNvFile) {
  // The process id keeps test runs that go on at the same time apart.
  const std::string path = ::testing::TempDir() + "kvsim_nv_test." + std::to_string(getpid());
  std::remove(path.c_str());
  handset_device_config c = base_config();
  c.hs.nv_file = path;
  {
    // Lives only in this block, so the handset is gone before its file is read.
    auto link = test_link::handset(c);
    link->exchange({0x41, '0', '0', '0', '0', '0', '0'});
    bytes key = nv_packet(0x27, 25);  // A_KEY of NAM 0
    // A_KEY is kept per NAM: byte 3 stays 0 as the index, and the value starts at byte 4.
    key[4] = 0x99;
    link->exchange(key);
    bytes ear = nv_packet(0x27, 62);
    ear[3] = 5;
    link->exchange(ear);
  }
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[512];
  int items = 0;
  while (std::fgets(line, sizeof line, f))
    if (line[0] != '#') {
      ++items;
      // An item line starts with the item number and the index; a line for item 25 would fail
      // here.
      EXPECT_EQ(std::strncmp(line, "62 0 ", 5), 0) << line;
    }
  std::fclose(f);
  // Exactly one, so the file is neither empty nor holding the key.
  EXPECT_EQ(items, 1);
  // A new handset reads the kept item back.
  auto link = test_link::handset(c);
  EXPECT_EQ((*link->exchange(nv_packet(0x26, 62)))[3], 5);
}

// A kept file that can no longer be written (its folder gone): the writes are
// still answered, and the loss is said once on stderr, not at every write.
TEST(HandsetSpc, ANvFileThatCannotBeWrittenIsSaidOnce) {
  const std::string dir = ::testing::TempDir() + "kvsim_nv_gone." + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  handset_device_config c = base_config();
  c.hs.nv_file = dir + "/nv.txt";
  auto link = test_link::handset(c);
  link->exchange({0x41, '0', '0', '0', '0', '0', '0'});
  // rmdir takes only an empty folder, so its success also shows that no NV file has been written
  // up to now.
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  bytes ear = nv_packet(0x27, 62);
  testing::internal::CaptureStderr();
  for (uint8_t v : {5, 6, 7}) {
    ear[3] = v;
    const auto rsp = link->exchange(ear);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(get16(*rsp, 131), 0);  // done: the handset's own memory took it
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole captured text is compared, so a second message from the writes of 6 and 7 would fail
  // it.
  EXPECT_EQ(err, "kv-sim: cannot write " + c.hs.nv_file +
                     " (No such file or directory): the NV items written are not kept\n");
  // Once the file can be written again, the next write is kept.
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ear[3] = 8;
  link->exchange(ear);
  std::ifstream in(c.hs.nv_file);
  std::string line;
  // The first line read is the file's heading; the second is the item, with its value in hex.
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(line.rfind("62 0 08", 0), 0u) << line;
  // Ends the handset before its folder is deleted, so that it cannot write there afterwards.
  link.reset();
  std::system(("rm -rf " + dir).c_str());
}

// Follows an outgoing call from idle to release by asking for the phone state again and again.
TEST(HandsetCalls, DialRunsTheCallStateMachine) {
  auto link = test_link::handset(base_config());
  auto state = [&] { return (*link->exchange({0x3F}))[1]; };
  EXPECT_EQ(state(), 0x82);
  ASSERT_EQ((*link->exchange(dial_packet("6195550100")))[0], 0x35);
  EXPECT_EQ(state(), 0x89);  // origination attempt
  // step_call() keeps the origination for 0.6 s and the voice setup for 0.8 s, so the conversation
  // comes after about 1.4 s; 4 s leaves room for a slow machine.
  const int64_t end = now_ms() + 4000;
  uint8_t s = 0;
  while ((s = state()) != 0x86 && now_ms() < end) link->read_until([] { return false; }, 50);
  EXPECT_EQ(s, 0x86);  // conversation
  auto info = link->exchange({0x19});
  EXPECT_NE((*info)[2], 127);  // the transmitter is on
  link->exchange({0x36});
  // Must be asked right away: release gives way to idle after half a second.
  EXPECT_EQ(state(), 0x87);  // release
  auto ev = link->exchange({0x3F});
  // enter() counts each change of state: into idle, origination, voice setup, conversation and
  // release makes 5. The many state() calls before this one have not cleared the count.
  EXPECT_GE(get16(*ev, 2), 5);  // init, idle, origination, traffic, conversation, release
}

TEST(HandsetSequence, RetryWithTheSameBitIsAnsweredFromTheLastResponse) {
  auto link = test_link::handset(base_config());
  link->exchange({0x3C});
  auto first = link->exchange({0x1D | 0x80});
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0], 0x1D);
  // Without this pause a newly made time stamp might equal the first one, and the comparison below
  // would prove nothing.
  link->read_until([] { return false; }, 20);  // the clock moves on
  auto retry = link->exchange({0x1D | 0x80});
  EXPECT_EQ(*retry, *first);
  // Bit 7 is now clear, so this is a new request and gets a new stamp.
  auto next = link->exchange({0x1D});
  EXPECT_NE(*next, *first);
  EXPECT_EQ(link->counts()["repeats"], 1u);
}

TEST(HandsetClock, SteppedClockMovesOneStepPerTimeAnswer) {
  handset_device_config c = base_config();
  c.hs.time_step_s = 1;
  auto link = test_link::handset(c);
  for (int n = 0; n < 3; ++n) {
    link->read_until([] { return false; }, 20);  // real time passes, the answer does not follow it
    auto r = link->exchange({0x1D});
    ASSERT_TRUE(r);
    uint64_t ts = 0;
    for (int i = 7; i >= 0; --i) ts = ts << 8 | (*r)[1 + i];
    // The first answer is the epoch itself and each later one is a second on. The shift by 15
    // leaves the fraction bits at 0, so the stamps can be compared exactly.
    EXPECT_EQ(ts, static_cast<uint64_t>((epoch + n) * 1600) << 15) << "answer " << n;
  }
}

TEST(HandsetSequence, EchoOptionSetsBit7InTheAnswer) {
  handset_device_config c = base_config();
  c.hs.seq_echo = true;
  auto link = test_link::handset(c);
  link->exchange({0x3C});
  // 0x8C is status (0x0C) with bit 7 set; without the option the answer would start with 0x0C.
  EXPECT_EQ((*link->exchange({0x8C}))[0], 0x8C);
  EXPECT_EQ((*link->exchange({0x0C}))[0], 0x0C);
}

TEST(HandsetLogs, KindsOutsideTheMaskNeverCome) {
  handset_device_config c = base_config();
  // Searcher records come at 3 a second, so 20 times that fills the 20 wanted here well within the
  // 3 s limit.
  c.hs.log_scale = 20;
  auto link = test_link::handset(c);
  link->exchange({0x0F, 0x00, 0x80, 0x00, 0x00});  // searcher records only
  int seen = 0;
  const int64_t end = now_ms() + 3000;
  while (seen < 20 && now_ms() < end) {
    auto r = link->exchange({0x10});
    ASSERT_TRUE(r);
    // Four bytes mean that the log queue was empty; ask again.
    if (r->size() == 4) continue;
    ++seen;
    const bytes pkt(r->begin() + 4, r->end());
    // The code is 0x1000 plus the mask bit, 15 here.
    EXPECT_EQ(get16(pkt, 2), 0x100F);
    const uint16_t n = get16(pkt, 23);
    // 12 bytes of packet header, 11 of fixed fields and the 16-bit count make 25; then come n
    // values of two bytes.
    EXPECT_EQ(pkt.size(), 25u + 2u * n);
    EXPECT_EQ(get16(pkt, 0), pkt.size());
  }
  EXPECT_EQ(seen, 20);
}

}  // namespace
}  // namespace kvsim::test

namespace kvsim::test {
namespace {

// Whatever a console sends, the handset answers with the request's code or an
// error code, never reads outside the request, and never stops answering.
TEST(HandsetRobustness, RandomRequestsGetTheirCodeOrAnError) {
  handset_config c;
  c.seed = 3;
  c.acquire_s = 0;
  // Keeps a silence from making answer() return false, which would end the loop.
  c.spc_silence_s = 0;
  handset hs(c);
  sim_rng rng(12345);
  std::vector<uint8_t> rsp;
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> q(1 + rng.below(140));
    for (auto& b : q) b = static_cast<uint8_t>(rng.next());
    // Stays below 0x80, so bit 7 is never set and the code in the answer can be compared directly.
    q[0] = static_cast<uint8_t>(rng.below(0x48));  // mostly known codes
    if (q[0] == cmd::data_mode || q[0] == cmd::spc)
      continue;  // these silence the handset on purpose
    // One millisecond a request, 20 s in all, so the call machine and the logs move on between
    // requests too.
    const double t = i * 0.001;
    ASSERT_TRUE(hs.answer(q.data(), q.size(), t, rsp)) << "request " << i;
    ASSERT_FALSE(rsp.empty());
    const uint8_t code = rsp[0];
    const bool error = code == cmd::bad_cmd || code == cmd::bad_parm || code == cmd::bad_len ||
                       code == cmd::bad_mode || code == cmd::bad_spc;
    EXPECT_TRUE(code == q[0] || error)
        << "request " << i << " code " << int(q[0]) << " answered " << int(code);
  }
}

TEST(HandsetErrors, ErrorMessagesAreCountedInTheErrorLog) {
  handset_config c;
  c.msg_rate = 0;
  handset hs(c);
  std::vector<uint8_t> rsp;
  const uint8_t clear_all[2] = {cmd::err_clear, 255}, read[1] = {cmd::err_read};
  // The log starts with default entries; they would take up records and add to the counts checked
  // below.
  ASSERT_TRUE(hs.answer(clear_all, 2, 0.0, rsp));
  sim_msg m;
  m.level = 3;
  m.file = "nvstore.c";
  m.line = 1502;
  for (int i = 0; i < 3; ++i) hs.msgs().raise(m);
  m.level = 4;
  m.file = "callsm.c";
  m.line = 999;
  hs.msgs().raise(m);
  m.level = 2;  // not an error
  hs.msgs().raise(m);
  ASSERT_TRUE(hs.answer(read, 1, 0.1, rsp));
  // Three at level 3 and one at level 4; the level 2 message is left out.
  EXPECT_EQ(rsp[1] | rsp[2] << 8, 4);
  EXPECT_EQ(rsp[5 + 1], 3);  // record 0: count, "nvstore", line, not fatal
  EXPECT_EQ(std::string(rsp.begin() + 7, rsp.begin() + 14), "nvstore");
  EXPECT_EQ(rsp[5 + 10] | rsp[5 + 11] << 8, 1502);
  EXPECT_EQ(rsp[5 + 12], 0);
  // Records are 13 bytes long, so the second starts at 5 + 13 = 18.
  EXPECT_EQ(rsp[18 + 1], 1);  // record 1: the fatal one
  EXPECT_EQ(rsp[18 + 12], 1);
  // Twenty records full: the next new error is only counted as ignored.
  m.level = 3;
  for (uint16_t line = 1; line <= 19; ++line) {
    m.line = line;
    hs.msgs().raise(m);
  }
  ASSERT_TRUE(hs.answer(read, 1, 0.2, rsp));
  EXPECT_EQ(rsp[3] | rsp[4] << 8, 1);
}

TEST(HandsetSleep, SleepingPortableAnswersOnlyInItsAwakeSlot) {
  handset_config c;
  c.model = 1;
  c.acquire_s = 0;
  handset hs(c);
  std::vector<uint8_t> rsp;
  const uint8_t sleep_on[2] = {cmd::sleep, 1}, status[1] = {cmd::status};
  ASSERT_TRUE(hs.answer(sleep_on, 2, 0.0, rsp));
  int answered = 0;
  // 128 requests 10 ms apart, from 1.28 to 2.55 s, cover exactly one sleep cycle.
  for (int i = 0; i < 128; ++i) answered += hs.answer(status, 1, 1.28 + i * 0.01, rsp);
  EXPECT_EQ(answered, 25);  // a quarter second of each 1.28 s
  const uint8_t dip_awake[3] = {cmd::dip_set, 0x00, 0x01};
  // 2.56 s is the start of a cycle (2 * 1.28), when the sleeping handset still listens.
  ASSERT_TRUE(hs.answer(dip_awake, 3, 2.56, rsp));
  // 0.44 s into the cycle, past the awake quarter second, so only the switch just set can explain
  // an answer.
  EXPECT_TRUE(hs.answer(status, 1, 3.0, rsp));
}

}  // namespace
}  // namespace kvsim::test
