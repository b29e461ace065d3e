#include "nv/nv_r.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "nv/nv_test_util.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

std::vector<std::string> show(const std::vector<uint8_t>& p, uint16_t model = 0,
                              bool* ok = nullptr) {
  nv_recorder r;
  bool res = nv_read_rsp_display(p.data(), p.size(), model, r);
  if (ok) *ok = res;
  return r.lines;
}

std::vector<uint8_t> text_data(size_t off, const char* text, size_t n) {
  std::vector<uint8_t> p = nv_packet(38, 0, {});
  std::memcpy(&p[nv_data_off + off], text, n);
  return p;
}

struct one_line_case {
  uint16_t code;
  std::initializer_list<uint8_t> data;
  uint16_t model;
  const char* line;
};

TEST(NvReadDisplay, OneLineForms) {
  const one_line_case rows[] = {
      {0, {0x78, 0x56, 0x34, 0x12}, 0, "Esn = 0x12345678"},
      {1, {0x34, 0x12, 0xFF, 0xFF}, 0, "ESN Checksum = 0x1234"},
      {7, {0x34, 0x12}, 0, "Mobile Firmware Revision Number = 0x34"},
      {107, {0xAB, 0x12}, 0, "Spare Word 1: 0x00AB"},
      {40, {0x02}, 0, "Current NAM : 02"},
      {42, {1}, 0, "Auto Nam =  TRUE"},
      {47, {0}, 0, "Power up registration identifier : FALSE"},
      {81, {0}, 0, "The phone lock status : OFF"},
      {145, {7}, 0, "UI one touch dialing: ON"},
      {24, {2, 0x34, 0x12}, 0, "Checksum for NAM 2: 0x1234"},
      {10, {0, 1, 0}, 0, "Preferred Mode for NAM 0: DIGITAL ONLY"},
      {10, {0, 9, 0}, 0, "Preferred Mode for NAM 0: 0x0009"},
      {12, {3, 5, 0}, 0, "ANALOG Preferred Service for NAM 3: STANDARD"},
      {19, {1, 2, 0}, 0, "Analog registration type for NAM 1: WHEREABOUTS UNKNOWN"},
      {17, {0, 0x39, 0x05}, 0, "Analog FIRSTCHPp for NAM 0: 1337"},
      {31, {1, 0x0F}, 0, "COUNTsp for NAM 1: 0x0F"},
      {41, {0, 1}, 0, "Orig_min for NAM 0: Min id = 01"},
      {53, {0, 0x10, 0, 0, 0}, 0, "Air time ( min ) for NAM 0: Time = 00000010"},
      {54, {1, 0x10, 0, 0, 0}, 0, "Roam time ( min ) for NAM 1: Time = 00000010"},
      {25, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0, "Auth. A key for NAM 0: 0x08070605 0x04030201"},
      {13,
       {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0xFF, 0x7F},
       0,
       "CDMA sid lock for NAM 0: 0001 0002 0003 0004 0005 7FFF "},
      {20,
       {0, 0x83, 0, 0xFF, 0x03},
       0,
       "Primary CDMA channel for NAM 0: Chn A =  131, Chn B = 1023"},
      {34, {0, 1, 0}, 0, "MOB TERM HOME for NAM 0:  TRUE FALSE"},
      {37, {0, 0x0A, 0x0F}, 0, "ACCOLCp for NAM 0: 0x0A 0x0F "},
      {39, {0, 0x34, 0x12, 0xCD, 0xAB}, 0, "MIN checksum for NAM 0: 0x1234 0xABCD "},
      {90, {0x10, 0xF0}, 0, "VBATT min: 0x10, max: 0xF0"},
      {48, {0xFF, 0x0F, 1, 0, 2, 0}, 0, "REG_ZONEsp : 0FFF, SIDsp : 0001, NIDsp : 0002"},
      {49, {1, 0, 2, 0}, 0, "SIDsp : 0001, NIDsp : 0002"},
      {50,
       {1, 0, 0, 0, 2, 0, 0, 0, 3, 0},
       0,
       "LAT_REGsp : 0x00000001, LONG_REGsp : 0x00000002, DIST_REGsp : 0x0003"},
      {185, {7, 0x78, 0x56, 0x34, 0x12}, 0, "Alarm ID: 007, Alarm: 0x12345678"},
      {59, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, "Stack last # : 0x01 0x02 "},
      {60, {1, 5}, 0, "Page setting :0x05 E"},
      {60, {0, 5}, 0, "Page setting :0x05 D"},
      {87,
       {3, 1, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x2A, 0, 1},
       0,
       "Addr: 0x03, Err cnt: 0x01, File: abcdefgh, Line #: 0042, fatal err: Y"},
      {93, {2}, 0, "Kv IO mode: ASYNC 19.2K"},
      {180, {}, 0, "Read a spare item... what was it?"},
  };
  for (const auto& r : rows) {
    std::vector<std::string> want = {std::string("L:") + r.line};
    EXPECT_EQ(show(nv_packet(38, r.code, r.data), r.model), want) << "code " << r.code;
  }
}

TEST(NvReadDisplay, TextFields) {
  auto p = text_data(0, "1234", 4);
  p[1] = 82;
  EXPECT_THAT(show(p), ElementsAre("L:The lock code # : 1234"));
  // A banner is as long as the model's names; a NAM name ends at its NUL.
  p = text_data(0, "ABCDEFGHIJKLMN", 14);
  p[1] = 71;
  EXPECT_THAT(show(p, 4), ElementsAre("L:Banner display == ABCDEFGHIJKL"));
  EXPECT_THAT(show(p, 2), ElementsAre("L:Banner display == AB"));
  p = text_data(1, "HOME\0XYZ", 8);
  p[1] = 43;
  p[3] = 1;
  EXPECT_THAT(show(p), ElementsAre("L:Name for NAM 1 is: HOME"));
  p = text_data(1, "6195551234999", 13);
  p[1] = 178;
  EXPECT_THAT(show(p), ElementsAre("L:Directory Number for NAM 0: 6195551234"));
}

TEST(NvReadDisplay, Tables) {
  // Signed bytes: 0xFF is -1; three digits take four columns.
  EXPECT_THAT(show(nv_packet(38, 122, {0xFF, 5, 0x80, 127, 12, 0xF4, 100, 0, 1})),
              ElementsAre("L:FM TX_AGC_ADJ setting vs. frequency table: ",
                          "L: -1    5  -128  127  12  -12   100   0",
                          "L:  1    0    0    0    0    0    0    0"));
  std::vector<std::string> hex = show(nv_packet(38, 91, {0xFF, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_THAT(hex, ElementsAre("L:FM Tx Power table:" + std::string(61 - 18, ' '),
                               "L:0xFF 0x01 0x02 0x03 0x04 0x05 0x06 0x07"));
  EXPECT_EQ(hex[0].size(), 2u + 61u);
  EXPECT_EQ(show(nv_packet(38, 98, {})).size(), 1u + 16u);   // 128 values
  EXPECT_EQ(show(nv_packet(38, 114, {})).size(), 1u + 13u);  // 100 values
}

TEST(NvReadDisplay, SidNidShowsThreeLines) {
  EXPECT_THAT(show(nv_packet(38, 38, {1, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0})),
              ElementsAre("L:SID/NID pairs for NAM 1: ",
                          "L:    MIN 0: 0001 0002, 0003 0004, 0005 0006, 0007 0008",
                          "L:    MIN 1: 0009 0000, 0000 0000, 0000 0000, 0000 0000"));
}

TEST(NvReadDisplay, IdentityNumbers) {
  // Refused values show the placeholders: MIN1 1 has the thousands code 0.
  EXPECT_THAT(
      show(nv_packet(38, 32, {2, 0x0C, 0x28, 0x6F, 0, 1, 0, 0, 0})),
      ElementsAre("L:MIN1p for NAM 2: ", "L:    555-0123 000-0000 ", "L:    006F280C 00000001"));
  EXPECT_THAT(
      show(nv_packet(38, 33, {0, 12, 0, 0xE8, 0x03})),
      ElementsAre("L:MIN2p for NAM 0: (123) (000) ", "L:" + std::string(17, ' ') + "0012  1000"));
  EXPECT_THAT(show(nv_packet(38, 176, {3, 0xD1, 0x00})),
              ElementsAre("L:IMSI_MCC for NAM 3: 310", "L:" + std::string(20, ' ') + "00D1"));
  EXPECT_THAT(show(nv_packet(38, 176, {3, 0xE8, 0x03})),
              ElementsAre("L:IMSI_MCC for NAM 3: 000", "L:" + std::string(20, ' ') + "03E8"));
  EXPECT_THAT(show(nv_packet(38, 177, {0, 0x5A})),
              ElementsAre("L:IMSI_11_12 for NAM 0: 01", "L:" + std::string(22, ' ') + "5A"));
  EXPECT_THAT(show(nv_packet(38, 177, {0, 100})),
              ElementsAre("L:IMSI_11_12 for NAM 0: 00", "L:" + std::string(22, ' ') + "64"));
}

TEST(NvReadDisplay, Entries) {
  // Speed dial on a portable: the number is cut to its length.
  auto p = text_data(2, "5551212xxxx", 11);
  p[1] = 57;
  p[3] = 7;
  p[4] = 7;
  std::memcpy(&p[3 + 34], "HOME      ", 10);
  EXPECT_THAT(show(p, 1),
              ElementsAre("L:Address:  7", "L:  Number: 5551212", "L:  Name : HOME      "));
  // Rowan: status, and a number length beyond the field is cut at 32.
  p = nv_packet(38, 57, {});
  p[3] = 101;
  p[4] = 0x0A;
  p[5] = 200;
  std::memset(&p[3 + 3], '9', 32);
  std::memcpy(&p[3 + 35], "ABCDEFGHIJKLMN", 12);
  EXPECT_THAT(show(p, 4),
              ElementsAre("L:Address: 101", "L:Status:  A", "L:  Number: " + std::string(32, '9'),
                          "L:  Name : ABCDEFGHIJKL"));
  // Call stack on rowan.
  p = nv_packet(38, 58, {9, 0x1F, 0xEF, 0xBE, 0x00, 0x00, 3, '1', '2', '3'});
  std::memcpy(&p[3 + 39], "BOB", 3);
  EXPECT_THAT(show(p, 4),
              ElementsAre("L:Stack address : 9", "L:Status :1F", "L:Timestamp :    BEEF",
                          "L:  Number :123", "L:  Name : BOB"));
  // Auto answer and the lock order: two lines each.
  EXPECT_THAT(show(nv_packet(38, 74, {1, 3})),
              ElementsAre("L:Auto answer is enabled", "L:  Rings before auto answer: 0x03"));
  EXPECT_THAT(show(nv_packet(38, 80, {0, 0x0F})),
              ElementsAre("L:Lock order : OFF   ", "L:Lock reason received in the order: 0x0F"));
}

TEST(NvReadDisplay, PageMessageIsCutAtTheLineAndTheData) {
  auto p = nv_packet(38, 61, {0x13, 0x78, 0x56, 0x34, 0x12, 1, 5, 'h', 'e', 'l', 'l', 'o', 'X'});
  EXPECT_THAT(show(p), ElementsAre("L:Address : 13,  Time stamp : 12345678, New page status : TRUE",
                                   "L:The page message : hello"));
  // A length of 255 reads only to the end of the 128 data bytes, and the line
  // is cut at 74 columns.
  p[3 + 6] = 255;
  std::memset(&p[3 + 7], 'm', 121);
  std::vector<std::string> lines = show(p);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "L:The page message : " + std::string(74 - 19, 'm'));
}

TEST(NvReadDisplay, SmsEntryShowsAtMostOneHundredDataBytes) {
  auto p = nv_packet(38, 174, {5, 0x21, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 150, 0});
  std::vector<std::string> lines = show(p);
  ASSERT_EQ(lines.size(), 6u + 13u);
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              ElementsAre("L:SMS entry:  5", "L:   status: 0x21", "L:   user data length:  9",
                          "L:   call back length: 10", "L:   param mask: 0x08070605 0x04030201",
                          "L:   length: 150"));
  EXPECT_EQ(lines.back(), "L:0x00 0x00 0x00 0x00");
}

TEST(NvReadDisplay, StatusAndCommandFailures) {
  bool ok = false;
  EXPECT_THAT(show(nv_packet(38, 32, {}, 5), 0, &ok),
              ElementsAre("E:NV_NOTACTIVE: This item has never been written "));
  EXPECT_TRUE(ok);
  EXPECT_THAT(show(nv_packet(38, 32, {}, 9)), ElementsAre("E:NV_NOMEM: Free memory exhausted"));
  EXPECT_THAT(show(nv_packet(38, 32, {}, 11)), ElementsAre("E:Bogus nv status returned"));
  EXPECT_THAT(show(nv_packet(20, 32, {}), 0, &ok), ElementsAre("E:Unexpected cmd_code:  20"));
  EXPECT_FALSE(ok);
  EXPECT_THAT(show(nv_packet(38, 93, {5}), 0, &ok), ElementsAre("E:Invalid KV IO port mode"));
  EXPECT_FALSE(ok);
  EXPECT_THAT(show(nv_packet(38, 300, {}), 0, &ok),
              ElementsAre("L:Unrecognized NV item: 0x0000012C"));
  EXPECT_TRUE(ok);
}

TEST(NvReadDisplay, ShortResponseReadsNothingPastItsEnd) {
  // Only the first 15 bytes arrived: the SMS length field lies beyond them and
  // reads as zero.
  auto p = nv_packet(38, 174, {5, 0x21, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 150, 0});
  std::vector<uint8_t> cut(p.begin(), p.begin() + 15);
  std::vector<std::string> lines = show(cut);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5], "L:   length:   0");
}

struct build_case {
  uint16_t code;
  uint32_t modifier;
  uint16_t model;
  const char* warning;  // nullptr: accepted
};

TEST(NvReadBuild, ModifierLimits) {
  const build_case rows[] = {
      {32, 4, 0, "W:Specified NAM out of range  "},
      {32, 3, 0, nullptr},
      {38, 0x105, 0, "W:Specified NAM out of range  00000105"},
      {57, 102, 4, "W:Specified dial address location out of range  "},
      {57, 101, 4, nullptr},
      {57, 20, 3, nullptr},
      {57, 21, 3, "W:Specified dial address location out of range  "},
      {58, 2, 2, "W:Specified stack address location out of range  "},
      {58, 9, 0, nullptr},
      {61, 20, 0, "W:Specified page_msg address location out of range  "},
      {87, 19, 0, nullptr},
      {87, 20, 0, "W:Specified err_log address location out of range  "},
      {174, 24, 0, "W:Specified SMS address out of range  "},
      {175, 23, 0, nullptr},
      {32, 0xFFFFFF03, 0, "W:Specified NAM out of range  "},
  };
  for (const auto& r : rows) {
    nv_recorder out;
    uint8_t req[nv_pkt_len];
    std::memset(req, 0xEE, sizeof req);
    bool ok = nv_read_build(r.code, r.modifier, req, r.model, out);
    if (r.warning) {
      EXPECT_FALSE(ok) << r.code << " " << r.modifier;
      EXPECT_THAT(out.lines, ElementsAre(r.warning));
    } else {
      EXPECT_TRUE(ok) << r.code << " " << r.modifier;
      EXPECT_TRUE(out.lines.empty());
      EXPECT_EQ(req[0], 38);
      EXPECT_EQ(req[1] | req[2] << 8, r.code);
      EXPECT_EQ(req[3], uint8_t(r.modifier));
    }
  }
}

TEST(NvReadBuild, UnindexedItemsIgnoreTheModifier) {
  nv_recorder out;
  uint8_t req[nv_pkt_len];
  std::memset(req, 0xEE, sizeof req);
  EXPECT_TRUE(nv_read_build(0, 77, req, 0, out));
  EXPECT_EQ(req[0], 38);
  EXPECT_EQ(req[1], 0);
  EXPECT_EQ(req[3], 0xEE);
  EXPECT_TRUE(out.lines.empty());
}

}  // namespace

namespace {

// Any response, of any length and content, is shown in lines of at most 74
// characters without reading past it (the sanitizers watch the reads).
TEST(NvReadDisplay, AnyResponseStaysWithinItsBytesAndTheLine) {
  uint32_t seed = 12345;
  for (uint16_t code = 0; code < 210; ++code) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      std::vector<uint8_t> p = nv_packet(38, code, {});
      for (size_t i = nv_data_off; i < nv_status_off; ++i) {
        seed = seed * 1103515245 + 12345;
        p[i] = pattern == 0 ? 0xFF : pattern == 1 ? uint8_t(seed >> 16) : uint8_t('A' + i % 26);
      }
      for (size_t len : {size_t(0), size_t(3), size_t(20), nv_pkt_len}) {
        std::vector<uint8_t> cut(p.begin(), p.begin() + len);
        for (uint16_t model = 0; model < 6; ++model)
          for (const auto& l : show(cut, model)) ASSERT_LE(l.size(), 2u + 74u) << code << ": " << l;
      }
    }
  }
}

}  // namespace
