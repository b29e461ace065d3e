#include "nv/nv_act.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "link/fake_handset.h"
#include "nv/nv_r.h"
#include "nv/nv_test_util.h"
#include "nv/nv_w_rows.h"
#include "script/act_all.h"
#include "sim/sim_handset.h"

using ::testing::ElementsAre;

namespace {

// A handset that keeps every item as raw item data, per index for indexed
// items, and answers NV read and write requests; it stands behind the
// scripted handset at the request queue.
class item_store {
 public:
  item_store() {
    handset_.respond = [this](const fake_handset::sent& s) { return answer(s); };
  }
  std::optional<fake_handset::answer> answer(const fake_handset::sent& s) {
    if (timeout) return std::nullopt;
    EXPECT_EQ(s.packet.size(), nv_pkt_len);
    EXPECT_EQ(s.response_length, nv_pkt_len);
    fake_handset::answer a = store.answer(s.packet);
    uint8_t* rsp = a.packet.data();
    if (wrong_item) rsp[1] ^= 1;
    a.packet.resize(rx_length);
    return a;
  }
  size_t exchanges() const { return handset_.requests.size(); }

  nv_item_store store;
  bool timeout = false;
  bool wrong_item = false;
  size_t rx_length = nv_pkt_len;  // how much of each answer arrives

 private:
  fake_handset::handset handset_;
};

struct A {
  A(int n) : a{false, uint32_t(n), nullptr} {}
  A(uint32_t n) : a{false, n, nullptr} {}
  A(const char* t) : a{true, 0, t} {}
  nv_arg a;
};

class NvCommands : public ::testing::Test {
 protected:
  std::vector<std::string> nv_write(const char* name, std::vector<A> args, uint16_t model = 0) {
    std::vector<nv_arg> a;
    for (auto& x : args) a.push_back(x.a);
    nv_recorder out;
    nv_write_action(nv_items[nv_item_find(name)], a.data(), a.size(), model, out);
    return out.lines;
  }
  std::vector<std::string> nv_read(const char* name, uint32_t number = 0, uint16_t model = 0) {
    nv_recorder out;
    nv_read_action(nv_items[nv_item_find(name)], number, model, out);
    return out.lines;
  }
  item_store handset_;
  // The packets in the action framework's buffers.
  const uint8_t* const req_ = act_req_buf + kPktOffset;
  const uint8_t* const rsp_ = act_rsp_buf + kPktOffset;
};

TEST_F(NvCommands, WriteThenReadShowsTheWrittenValues) {
  const std::string done = "L:NV Write response: NV_DONE: Normal completion ";
  const struct {
    const char* name;
    std::vector<A> args;
    uint16_t model;
    uint32_t modifier;
    std::vector<std::string> lines;
  } rows[] = {
      {"ACCOLC", {2, 10, 3}, 0, 2, {"L:ACCOLCp for NAM 2: 0x0A 0x03 "}},
      {"SCM", {0x1A5}, 0, 0, {"L:Station Class Mark = 0xA5"}},
      {"A_KEY",
       {1, 0x11223344u, 0x55667788u},
       0,
       1,
       {"L:Auth. A key for NAM 1: 0x11223344 0x55667788"}},
      {"PREF_MODE", {3, "analog pref"}, 0, 3, {"L:Preferred Mode for NAM 3: ANALOG PREF"}},
      {"KV_IO_MODE", {"mono"}, 0, 0, {"L:Kv IO mode: MONO"}},
      {"NAME_NAM", {0, "Work"}, 4, 0, {"L:Name for NAM 0 is: Work        "}},
      {"BANNER", {"Hi"}, 1, 0, {"L:Banner display == Hi        "}},
      {"LOCK_CODE", {"0042"}, 0, 0, {"L:The lock code # : 0042"}},
      {"CALL_BEEP", {"on"}, 0, 0, {"L:Call beep select : ON"}},
      {"ZONE_LIST", {4095, 1, 2}, 0, 0, {"L:REG_ZONEsp : 0FFF, SIDsp : 0001, NIDsp : 0002"}},
      {"SID_NID",
       {1, 1, 2, 0x11, 4, 0x22, 0, 0x33, 6, 0x44},
       0,
       1,
       {"L:SID/NID pairs for NAM 1: ", "L:    MIN 0: 0002 0011, 0004 0022, 0000 0033, 0006 0044",
        "L:    MIN 1: 0002 0011, 0004 0022, 0000 0033, 0006 0044"}},
      {"SPEED_DIAL",
       {7, "555*12", "HOME"},
       1,
       7,
       {"L:Address:  7", "L:  Number: 555*12", "L:  Name : HOME      "}},
      {"STACK",
       {9, 2, 0xBEEF, "911", "X"},
       4,
       9,
       {"L:Stack address : 9", "L:Status : 2", "L:Timestamp :    BEEF", "L:  Number :911",
        "L:  Name : X           "}},
      {"PAGE_MSG",
       {19, 0x1234, "true", "call home"},
       0,
       19,
       {"L:Address : 13,  Time stamp : 00001234, New page status : TRUE",
        "L:The page message : call home"}},
      {"ERR_LOG",
       {4, 2, "main.c", 300, "f"},
       0,
       4,
       {"L:Addr: 0x04, Err cnt: 0x02, File: main, Line #: 0300, fatal err: N"}},
      {"VBATT", {0x10, 0xF0}, 0, 0, {"L:VBATT min: 0x10, max: 0xF0"}},
      {"PAGE_SET", {1, 10}, 0, 0, {"L:Page setting :0x0A E"}},
      {"AIR_CNT", {3, 77}, 0, 3, {"L:Air count for NAM 3: 0x0000004D"}},
      {"ROAM_TIMER", {2, 5}, 0, 2, {"L:Roam time ( min ) for NAM 2: Time = 00000005"}},
      {"MIN1",
       {0, "555-0123", 7284748},
       0,
       0,
       {"L:MIN1p for NAM 0: ", "L:    555-0123 555-0123 ", "L:    006F280C 006F280C"}},
      {"MIN2",
       {0, "(123)", 1000},
       0,
       0,
       {"L:MIN2p for NAM 0: (123) (000) ", "L:                 0012  1000"}},
      {"IMSI_MCC",
       {1, "310"},
       0,
       1,
       {"L:IMSI_MCC for NAM 1: 310", "L:" + std::string(20, ' ') + "00D1"}},
      {"IMSI_11_12",
       {1, "01"},
       0,
       1,
       {"L:IMSI_11_12 for NAM 1: 01", "L:" + std::string(22, ' ') + "5A"}},
  };
  for (const auto& r : rows) {
    EXPECT_THAT(nv_write(r.name, r.args, r.model), ElementsAre(done)) << r.name;
    EXPECT_EQ(nv_read(r.name, r.modifier, r.model), r.lines) << r.name;
  }
  // Every exchange was answered: no line above is a failure.
}

// Valid parameters for any writable item, made from its write form.
std::vector<A> sample_args(const nv_item_type& item, const wr_row& row, const std::string& file) {
  static std::vector<std::string> keep;
  std::vector<A> a;
  if (item.index == nv_index::nam) a.push_back(1);
  switch (row.kind) {
    case wk::fields:
      for (size_t i = 0; i < row.nfields; ++i)
        a.push_back(uint32_t(row.fields[i].max < 0x21 ? row.fields[i].max : 0x21 + i));
      break;
    case wk::low16:
    case wk::mute_ini:
    case wk::num_or_file:
      a.push_back(9);
      break;
    case wk::nam_only:
      a.push_back(2);
      break;
    case wk::backlight:
      a.push_back(10);
      break;
    case wk::kv_addr:
      a.push_back(7);
      break;
    case wk::word_flags:
      for (size_t i = 0; i < row.count; ++i) a.push_back(row.text);
      break;
    case wk::num_or_t:
      a.push_back("T");
      break;
    case wk::name_text:
      a.push_back("NAME");
      break;
    case wk::digits:
      keep.push_back(std::string("1234567890").substr(0, row.count));
      a.push_back(keep.back().c_str());
      break;
    case wk::io_mode:
      a.push_back("MONO");
      break;
    case wk::file_table:
      a.push_back(file.c_str());
      break;
    case wk::min_max:
      for (size_t i = 0; i < row.count; ++i) a.push_back(int(i));
      break;
    case wk::min1:
    case wk::min2:
      a.push_back(12), a.push_back(13);
      break;
    case wk::mcc:
    case wk::mnc:
      a.push_back(90);
      break;
    case wk::pref:
      a.push_back(item.code == 10 ? pref_mode[1] : item.code == 19 ? analog_reg[1] : pref_serv[1]);
      break;
    case wk::sid_nid:
      for (int v : {1, 2, 3, 4, 5, 0, 0, 6, 7}) a.push_back(v);
      break;
    case wk::speed_dial:
      a.push_back(3), a.push_back("5551212"), a.push_back("HOME");
      break;
    case wk::stack:
      a.push_back(4), a.push_back("123"), a.push_back("BOB");
      break;
    case wk::page_msg:
      a.push_back(3), a.push_back(100), a.push_back("TRUE"), a.push_back("hello");
      break;
    case wk::err_log:
      a.push_back(2), a.push_back(1), a.push_back("f.c"), a.push_back(42), a.push_back("T");
      break;
    case wk::refused:
      break;
  }
  return a;
}

TEST_F(NvCommands, EveryWritableItemRoundTrips) {
  char dir[] = "/tmp/nv_act_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/values.dat";
  {
    std::ofstream f(file);
    f << "; 128 values\n";
    for (int i = 0; i < 128; ++i) f << (i % 100) << (i % 8 == 7 ? "\n" : ", ");
  }
  int writable = 0;
  for (size_t i = 0; i < nv_item_count; ++i) {
    const nv_item_type& item = nv_items[i];
    const wr_row& row = *nv_write_row(item.code);
    std::vector<A> args = sample_args(item, row, file);
    std::vector<std::string> w = nv_write(item.name, args);
    if (row.kind == wk::refused) {
      // The argument count may already refuse it; otherwise the builder does.
      ASSERT_FALSE(w.empty()) << item.name;
      continue;
    }
    ++writable;
    ASSERT_THAT(w, ElementsAre("L:NV Write response: NV_DONE: Normal completion ")) << item.name;
    uint32_t modifier = item.index == nv_index::none ? 0 : req_[nv_data_off];
    std::vector<std::string> r = nv_read(item.name, modifier);
    ASSERT_FALSE(r.empty()) << item.name;
    for (const auto& l : r) {
      EXPECT_EQ(l.substr(0, 2), "L:") << item.name << ": " << l;
      EXPECT_LE(l.size(), 2u + 74u) << item.name;
    }
    // What was read is what was written.
    EXPECT_EQ(0, std::memcmp(rsp_ + nv_data_off, req_ + nv_data_off, nv_data_len)) << item.name;
  }
  EXPECT_EQ(writable, 208 - 6);
  std::remove(file.c_str());
  rmdir(dir);
}

// The simulated handset as the other end of the exchange.
class sim_port {
 public:
  explicit sim_port(uint16_t model) : sim_(config(model)) {
    const uint8_t spc[7] = {0x41, '0', '0', '0', '0', '0', '0'};
    std::vector<uint8_t> rsp;
    EXPECT_TRUE(sim_.answer(spc, sizeof spc, 0, rsp));
    EXPECT_TRUE(sim_.spc_unlocked());
    handset_.respond = [this](const fake_handset::sent& s) -> std::optional<fake_handset::answer> {
      std::vector<uint8_t> r;
      if (!sim_.answer(s.packet.data(), s.packet.size(), 1, r)) return std::nullopt;
      r.resize(std::min<size_t>(r.size(), s.response_length));
      return fake_handset::answer{kStatusReceived, r};
    };
  }

 private:
  static kvsim::handset_config config(uint16_t model) {
    kvsim::handset_config c;
    c.model = model;
    c.identity.model = model;
    c.epoch_s = 0;
    return c;
  }
  kvsim::handset sim_;
  fake_handset::handset handset_;
};

// Every writable item, written to the simulated handset and read back, shows
// what the write request held.
TEST(NvSimRoundTrip, EveryWritableItemReadsBackAsWritten) {
  char dir[] = "/tmp/nv_sim_test.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/values.dat";
  {
    std::ofstream f(file);
    for (int i = 0; i < 128; ++i) f << (i * 7 % 100) << (i % 8 == 7 ? "\n" : ", ");
  }
  for (uint16_t model : {uint16_t(1), nv_model_rowan}) {
    sim_port port(model);
    const uint8_t* const req = act_req_buf + kPktOffset;
    for (size_t i = 0; i < nv_item_count; ++i) {
      const nv_item_type& item = nv_items[i];
      const wr_row& row = *nv_write_row(item.code);
      if (row.kind == wk::refused) continue;
      std::vector<A> args = sample_args(item, row, file);
      if (model == nv_model_rowan && row.kind == wk::speed_dial)
        args.insert(args.begin() + 1, A(1));
      if (model == nv_model_rowan && row.kind == wk::stack)
        args.insert(args.begin() + 1, {A(1), A(0x1234)});
      std::vector<nv_arg> a;
      for (auto& x : args) a.push_back(x.a);
      nv_recorder w;
      nv_write_action(item, a.data(), a.size(), model, w);
      ASSERT_THAT(w.lines, ElementsAre("L:NV Write response: NV_DONE: Normal completion "))
          << item.name;
      // What the read must show: the written data as a read response.
      std::vector<uint8_t> expect(req, req + nv_pkt_len);
      expect[0] = nv_read_cmd;
      expect[nv_status_off] = expect[nv_status_off + 1] = 0;
      nv_recorder want;
      nv_read_rsp_display(expect.data(), expect.size(), model, want);
      nv_recorder got;
      uint32_t modifier = item.index == nv_index::none ? 0 : req[nv_data_off];
      nv_read_action(item, modifier, model, got);
      EXPECT_EQ(got.lines, want.lines) << item.name << " on model " << model;
    }
  }
  std::remove(file.c_str());
  rmdir(dir);
}

TEST_F(NvCommands, ArgumentCountsAndFailures) {
  EXPECT_THAT(nv_write("ACCOLC", {0, 1}), ElementsAre("W:Too few arguments, please try again  "));
  EXPECT_THAT(nv_write("ACCOLC", {0, 1, 2, 3}),
              ElementsAre("W:Too many arguments, please try again  "));
  EXPECT_THAT(nv_write("SLOT_CYCLE_INDEX", {8}),
              ElementsAre("W:Parameter out of range.  ", "E:Parameters incorrect in command"));
  EXPECT_THAT(nv_write("SMS", {0}), ElementsAre("E:Parameters incorrect in command"));
  EXPECT_EQ(handset_.exchanges(), 0u);
  EXPECT_THAT(nv_read("MIN1", 4), ElementsAre("W:Specified NAM out of range  "));
  EXPECT_EQ(handset_.exchanges(), 0u);
  EXPECT_THAT(nv_read("ESN"), ElementsAre("E:NV_NOTACTIVE: This item has never been written "));
  handset_.wrong_item = true;
  EXPECT_THAT(nv_read("ESN"), ElementsAre("E:Unexpected nv_item in response: 0001"));
  EXPECT_THAT(nv_write("ESN", {5}), ElementsAre("E:Unexpected nv_item in response: 0001"));
  handset_.timeout = true;
  // After a time-out the response buffer still holds the last answer (39).
  EXPECT_THAT(nv_read("ESN"), ElementsAre("F:5/39"));
}

}  // namespace

namespace {

// A short answer is never shown from what an earlier answer left in the
// buffer: NV_READ and NV_WRITE report it and read none of it.
TEST_F(NvCommands, ShortAnswersAreReportedNotRead) {
  EXPECT_THAT(nv_write("SCM", {0x1A5}),
              ElementsAre("L:NV Write response: NV_DONE: Normal completion "));
  ASSERT_THAT(nv_read("SCM"), ElementsAre("L:Station Class Mark = 0xA5"));
  for (size_t arrived : {size_t(1), size_t(3), size_t(20), nv_pkt_len - 1}) {
    handset_.rx_length = arrived;
    EXPECT_THAT(nv_read("SCM"), ElementsAre("F:short")) << arrived;
    EXPECT_THAT(nv_write("SCM", {0x1A5}), ElementsAre("F:short")) << arrived;
  }
}

}  // namespace
