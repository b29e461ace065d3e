#include "nv/nv_w.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "nv/nv_test_util.h"

using ::testing::ElementsAre;

namespace {

struct A {
  A(uint32_t n) : a{false, n, nullptr} {}
  A(int n) : a{false, uint32_t(n), nullptr} {}
  A(const char* t) : a{true, 0, t} {}
  nv_arg a;
};

struct write_result {
  bool ok;
  std::vector<std::string> lines;
  std::vector<uint8_t> data;  // the 128 item data bytes
};

write_result write(uint16_t code, std::vector<A> args, uint16_t model = 0, uint8_t fill = 0) {
  std::vector<nv_arg> a;
  for (auto& x : args) a.push_back(x.a);
  uint8_t req[nv_pkt_len];
  std::memset(req, fill, sizeof req);
  nv_recorder out;
  bool ok = nv_write_build(req, code, a.data(), a.size(), model, out);
  return {ok, out.lines, std::vector<uint8_t>(req + nv_data_off, req + nv_data_off + nv_data_len)};
}

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) { return b; }
std::vector<uint8_t> text_bytes(const char* t, size_t n) { return std::vector<uint8_t>(t, t + n); }

struct ok_case {
  uint16_t code;
  std::vector<A> args;
  uint16_t model;
  size_t at;                  // data offset to compare from
  std::vector<uint8_t> want;  // expected data bytes from `at`
};

// Accepted writes: the stored bytes.
TEST(NvWriteBuild, StoresTheParameters) {
  const ok_case rows[] = {
      {5, {7}, 0, 0, {7}},
      {0, {0x12345678u}, 0, 0, {0x78, 0x56, 0x34, 0x12}},
      {1, {0x12345678u}, 0, 0, {0x78, 0x56, 0, 0}},
      {7, {0x1234}, 0, 0, {0x34, 0x12}},
      {62, {0x1FF}, 0, 0, {0xFF}},
      {77, {255}, 0, 0, {255}},
      {118, {254}, 0, 0, {254}},
      {40, {3}, 0, 0, {3}},
      {42, {"true"}, 0, 0, {1}},
      {42, {"yes"}, 0, 0, {0}},
      {66, {"on"}, 0, 0, {1}},
      {166, {5}, 0, 0, {5}},
      {166, {"t"}, 0, 0, {1}},
      {72, {9}, 0, 0, {9}},
      {132, {0xABCD}, 0, 0, {0xCD, 0xAB}},
      {48, {4095, 1, 2}, 0, 0, {0xFF, 0x0F, 1, 0, 2, 0}},
      {50,
       {(1 << 22) - 1, (1 << 23) - 1, 2047},
       0,
       0,
       {0xFF, 0xFF, 0x3F, 0, 0xFF, 0xFF, 0x7F, 0, 0xFF, 0x07}},
      {59, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {60, {1, 10}, 0, 0, {1, 10}},
      {185, {3, 0x01020304}, 0, 0, {3, 4, 3, 2, 1}},
      {71, {"Hello"}, 4, 0, text_bytes("Hello       ", 12)},
      {43,
       {2, "ABCDEFGHIJKLMN"},
       0,
       0,
       bytes({2, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'})},
      {82, {"1234"}, 0, 0, text_bytes("1234", 4)},
      {82, {1234}, 0, 0, text_bytes("1234", 4)},  // a number is taken as its digits
      {197, {"ab12c"}, 0, 0, text_bytes("AB12C", 5)},
      {178, {1, "6195551234"}, 0, 0, bytes({1, '6', '1', '9', '5', '5', '5', '1', '2', '3', '4'})},
      {93, {"async 19.2k"}, 0, 0, {2}},
      {90, {1, 2}, 0, 0, {1, 2}},
      {91, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
      {24, {3, 0x1234}, 0, 0, {3, 0x34, 0x12}},
      {41, {0, 1}, 0, 0, {0, 1}},
      {168, {1, 0x01020304}, 0, 0, {1, 4, 3, 2, 1}},
      {13, {1, 1, 2, 3, 4, 5, 32767}, 0, 0, {1, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0xFF, 0x7F}},
      {20, {0, 1023, 5}, 0, 0, {0, 0xFF, 0x03, 5, 0}},
      {25,
       {1, 0x11223344u, 0x55667788u},
       0,
       0,
       {1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
      {37, {0, 15, 3}, 0, 0, {0, 15, 3}},
      {34, {0, "TRUE", "false"}, 0, 0, {0, 1, 0}},
  };
  for (const auto& r : rows) {
    write_result w = write(r.code, r.args, r.model);
    EXPECT_TRUE(w.ok) << "code " << r.code;
    EXPECT_TRUE(w.lines.empty()) << "code " << r.code << ": "
                                 << (w.lines.empty() ? "" : w.lines[0]);
    std::vector<uint8_t> got(w.data.begin() + r.at, w.data.begin() + r.at + r.want.size());
    EXPECT_EQ(got, r.want) << "code " << r.code;
  }
}

struct fail_case {
  uint16_t code;
  std::vector<A> args;
  uint16_t model;
  std::vector<std::string> lines;  // empty: refused without a line
};

// Refused writes: the lines shown, and false.
TEST(NvWriteBuild, RefusesBadParameters) {
  const std::string wrong = "W:Wrong parameter type.  ";
  const std::string range = "W:Parameter out of range.  ";
  const std::string sid = "W:Specified SID out of range (15 bit value).  ";
  const fail_case rows[] = {
      {5, {8}, 0, {range}},
      {62, {"loud"}, 0, {wrong}},
      {44, {1 << 21}, 0, {range}},
      {77, {11}, 0, {wrong}},
      {118, {0}, 0, {wrong}},
      {119, {2}, 0, {wrong}},
      {113, {"x"}, 0, {"E:Invalid argument type"}},
      {42, {1}, 0, {wrong}},
      {45, {32768}, 0, {sid}},
      {46, {4096}, 0, {range}},
      {48, {4096, 1, 2}, 0, {range}},
      {49, {32768, 1}, 0, {sid}},
      {50, {0, 1 << 23, 0}, 0, {range}},
      {60, {1, 11}, 0, {range}},
      {79, {1, 16}, 0, {wrong}},
      {71, {5}, 0, {wrong}},
      {82, {"123"}, 0, {"E:4 digits string expected"}},
      {82, {"12a4"}, 0, {"E:Wrong type of lock code...0 to 9 only"}},
      {85, {"12345"}, 0, {"E:6 digits string expected"}},
      {85, {"12345x"}, 0, {"E:Wrong type of security code...0 to 9 only"}},
      {184, {123456}, 0, {wrong}},
      {184, {"1234567"}, 0, {"E:6 digit string expected"}},
      {184, {"12345#"}, 0, {"E:Bad digit in FSC number...0 to 9 only"}},
      {187, {"12"}, 0, {"E:4 digit string expected"}},
      {187, {"1z34"}, 0, {"E:Bad digit in ISD STD Passwd...0 to 9 only"}},
      {197, {"ab-2c"}, 0, {"E:Bad digit in WDC... alphanumeric only"}},
      {197, {"abc"}, 0, {"E:5 character string expected"}},
      {178, {0, "619555123"}, 0, {"E:10 digit string expected"}},
      {178, {0, "619555123x"}, 0, {"E:Bad digit in dir number...0 to 9 only"}},
      {93,
       {"serial"},
       0,
       {"E:Invalid KV IO Mode. Choose from: HDLC ASYNC 9.6K ASYNC 19.2K ASYNC 38.4K MONO "}},
      {93, {1}, 0, {wrong}},
      {90, {1}, 0, {"E:Wrong number/type of arguments"}},
      {90, {1, "x"}, 0, {"E:Wrong number/type of arguments"}},
      {142, {1, 2, 3}, 0, {"E:Wrong number of arguments"}},
      {91, {1, 2}, 0, {"E:Wrong number/type of arguments"}},
      {89, {5}, 0, {wrong}},
      {24, {4, 1}, 0, {"W:Specified NAM out of range.  "}},
      {41, {0, 2}, 0, {range}},
      {17, {0, 2048}, 0, {"W:Invalid channel  "}},
      {20, {0, 5, 1024}, 0, {"W:Specified channel out of range (10 bit value).  "}},
      {13, {0, 1, 2, 3, 4, 5, 32768}, 0, {sid}},
      {37, {0, 16, 1}, 0, {range}},
      {34, {0, 1, "TRUE"}, 0, {wrong}},
      {10, {0, "analog"}, 0, {"W:Invalid choice for Preferred mode  "}},
      {11, {0, "c only"}, 0, {"W:Invalid choice for CDMA preferred serving system  "}},
      {12, {0, "sid"}, 0, {"W:Invalid choice for ANALOG preferred serving system  "}},
      {19, {0, "maybe"}, 0, {"W:Invalid choice for ANALOG registration type  "}},
      {38,
       {0, 0, 1, 0, 2, 0, 4, 0, 6, 0},
       0,
       {"W:Don't need to program SID_NIDs for analog MIN  "}},
      {38, {0, 2, 1, 0, 2, 0, 4, 0, 6, 0}, 0, {"W:Specified MIN out of range  "}},
      {38, {0, 1, 2, 0, 4, 0, 0, 0, 5, 0}, 0, {"W:Non-zero SIDs must be all even or all odd  "}},
      {38, {0, 1, 2, 0, 4, 0, 0, 0, 7, 0}, 0, {"W:Non-zero SIDs must be all even or all odd  "}},
      {38, {0, 1, 32768, 0, 4, 0, 0, 0, 6, 0}, 0, {sid}},
      {57, {0, "555", "X", 1}, 1, {"E:Wrong number of arguments"}},
      {57, {0, "555", "X"}, 4, {"E:Wrong number of arguments"}},
      {57, {1, "555", "X"}, 3, {range}},
      {57, {100, "555", "X"}, 1, {range}},
      {57, {0, "555a", "X"}, 1, {}},
      {58, {10, "555", "X"}, 0, {range}},
      {58, {0, 0, "555", "X"}, 4, {"E:Wrong number of arguments"}},
      {61, {20, 0, "TRUE", "hi"}, 0, {range}},
      {61, {1, 0, 1, "hi"}, 0, {wrong}},
      {87, {20, 1, "f.c", 1, "T"}, 0, {range}},
      {87, {1, 1, "f.c", 1, 1}, 0, {wrong}},
      {174, {0, 0}, 0, {}},
      {175, {0}, 0, {}},
      {180, {1}, 0, {}},
      {183, {1}, 0, {}},
      {208, {1}, 0, {}},
      {24, {1}, 0, {}},  // a missing parameter
  };
  for (const auto& r : rows) {
    write_result w = write(r.code, r.args, r.model);
    EXPECT_FALSE(w.ok) << "code " << r.code;
    EXPECT_EQ(w.lines, r.lines) << "code " << r.code;
  }
}

TEST(NvWriteBuild, SidNidFillsBothMinBlocks) {
  write_result w = write(38, {2, 1, 2, 0x11, 4, 0x22, 0, 0x33, 6, 0x44});
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.data[0], 2);
  for (size_t blk : {1u, 17u}) {
    std::vector<uint8_t> got(w.data.begin() + blk, w.data.begin() + blk + 16);
    EXPECT_EQ(got, bytes({2, 0, 0x11, 0, 4, 0, 0x22, 0, 0, 0, 0x33, 0, 6, 0, 0x44, 0}));
  }
}

TEST(NvWriteBuild, DialAndStackEntries) {
  // Portable: number length 6, the name blank-padded to 10.
  write_result w = write(57, {0, "555*12", "HOME"}, 1, 0xEE);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.data[0], 0);
  EXPECT_EQ(w.data[1], 6);
  EXPECT_EQ(std::string(w.data.begin() + 2, w.data.begin() + 8), "555*12");
  EXPECT_EQ(w.data[8], 0xEE);  // the rest of the number field is left as it was
  EXPECT_EQ(std::string(w.data.begin() + 34, w.data.begin() + 44), "HOME      ");
  EXPECT_EQ(w.data[44], 0xEE);
  // An empty name is a single NUL; a long number is cut at 32.
  w = write(57, {2, std::string(40, '7').c_str(), ""}, 0, 0xEE);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.data[1], 32);
  EXPECT_EQ(w.data[34], 0);
  EXPECT_EQ(w.data[35], 0xEE);
  // Rowan: location, status, number, name.
  w = write(57, {101, 5, "911", "ABCDEFGHIJKLMNOP"}, 4);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(bytes({w.data[0], w.data[1], w.data[2]}), bytes({101, 5, 3}));
  EXPECT_EQ(std::string(w.data.begin() + 35, w.data.begin() + 47), "ABCDEFGHIJKL");
  // Rowan call stack: location, status, time stamp, number, name.
  w = write(58, {9, 1, 0x0A0B0C0D, "123", "BOB"}, 4);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(std::vector<uint8_t>(w.data.begin(), w.data.begin() + 7),
            bytes({9, 1, 0x0D, 0x0C, 0x0B, 0x0A, 3}));
  EXPECT_EQ(std::string(w.data.begin() + 7, w.data.begin() + 10), "123");
  EXPECT_EQ(std::string(w.data.begin() + 39, w.data.begin() + 51), "BOB         ");
}

TEST(NvWriteBuild, PageMessageAndErrorLog) {
  write_result w = write(61, {3, 0x12345678, "true", "a message longer than twenty"}, 0);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(std::vector<uint8_t>(w.data.begin(), w.data.begin() + 7),
            bytes({3, 0x78, 0x56, 0x34, 0x12, 1, 20}));
  EXPECT_EQ(std::string(w.data.begin() + 7, w.data.begin() + 27), "a message longer tha");
  w = write(87, {2, 5, "file.c", 42, "t"}, 0, 0xEE);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(std::vector<uint8_t>(w.data.begin(), w.data.begin() + 13),
            bytes({2, 5, 'f', 'i', 'l', 'e', 0, 0, 0, 0, 42, 0, 1}));
}

TEST(NvWriteBuild, IdentityNumbers) {
  write_result w = write(32, {0, "555-0123", 7284748});
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(std::vector<uint8_t>(w.data.begin(), w.data.begin() + 9),
            bytes({0, 0x0C, 0x28, 0x6F, 0, 0x0C, 0x28, 0x6F, 0}));
  w = write(32, {0, "555", "555-0123"});
  EXPECT_FALSE(w.ok);
  EXPECT_THAT(w.lines, ElementsAre("E:Invalid min1 number"));
  w = write(33, {1, "(310)", 12});
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(std::vector<uint8_t>(w.data.begin(), w.data.begin() + 5), bytes({1, 209, 0, 12, 0}));
  EXPECT_THAT(write(33, {1, "1234", 12}).lines, ElementsAre("E:Invalid min2 number"));
  w = write(176, {2, "310"});
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(std::vector<uint8_t>(w.data.begin(), w.data.begin() + 3), bytes({2, 209, 0}));
  EXPECT_THAT(write(176, {2, "3100"}).lines, ElementsAre("E:Invalid mcc"));
  w = write(177, {0, "01"});
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.data[1], 90);
  EXPECT_THAT(write(177, {0, "1"}).lines, ElementsAre("E:Invalid mnc"));
  // Numbers are stored as they are.
  w = write(176, {2, 999});
  EXPECT_TRUE(w.ok);
  EXPECT_EQ(w.data[1] | w.data[2] << 8, 999);
}

TEST(NvWriteBuild, NameTablesIgnoreCase) {
  EXPECT_EQ(write(11, {1, "sid only"}).data[1], 5);
  EXPECT_EQ(write(12, {1, "b pref"}).data[1], 3);
  EXPECT_EQ(write(10, {1, "Analog Only"}).data[1], 3);
  EXPECT_EQ(write(19, {1, "whereabouts known"}).data[1], 1);
}

// Data files written into a scratch directory.
class NvDataFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nv_w_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const auto& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string file(const char* name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    files_.push_back(path);
    return path;
  }
  std::vector<std::string> read(const std::string& path, size_t count, int kind,
                                std::vector<uint8_t>& dest) {
    nv_recorder out;
    dest.assign(count * 2, 0xEE);
    bool ok = vals_from_file(path.c_str(), count, dest.data(), dest.size(), kind, out);
    EXPECT_EQ(ok, out.lines.empty());
    return out.lines;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(NvDataFile, ValuesByKind) {
  const struct {
    const char* content;
    size_t count;
    int kind;
    std::vector<uint8_t> want;
  } rows[] = {
      {"0x80, 127\n", 2, nv_file_s8, {0x80, 127}},
      {"-128 -1\n", 2, nv_file_s8, {0x80, 0xFF}},
      {"; calibration\n1,2 , 3\n", 3, nv_file_u8, {1, 2, 3}},
      {"1\r\n2\r\n", 2, nv_file_u8, {1, 2}},
      {"\t 010 0XfF 9 extra\n", 3, nv_file_u8, {8, 255, 9}},
      {"65535 0x10\n", 2, nv_file_u16, {0xFF, 0xFF, 0x10, 0}},
      {"1 2 3 4", 2, nv_file_u8, {1, 2}},  // values after the count are ignored
  };
  for (const auto& r : rows) {
    std::vector<uint8_t> dest;
    std::string path = file("cal.dat", r.content);
    EXPECT_TRUE(read(path, r.count, r.kind, dest).empty()) << r.content;
    dest.resize(r.want.size());
    EXPECT_EQ(dest, r.want) << r.content;
  }
}

TEST_F(NvDataFile, Errors) {
  const std::string access = "E:File access error";
  const std::string range = "E:Data range error";
  const struct {
    std::string content;
    size_t count;
    int kind;
    std::string error;
  } rows[] = {
      {"128\n", 1, nv_file_s8, range},
      {"0x100\n", 1, nv_file_s8, range},
      {"256\n", 1, nv_file_u8, range},
      {"-1\n", 1, nv_file_u8, range},
      {"65536\n", 1, nv_file_u16, range},
      {"99999999999999999999999\n", 1, nv_file_u16, range},
      {"1 2\n", 3, nv_file_u8, access},
      {"", 1, nv_file_u8, access},
      {"; only a comment\n", 1, nv_file_u8, access},
      {"1 two 3\n", 3, nv_file_u8, range},
      // A token is one number: no second number glued to the first.
      {"1-2\n", 2, nv_file_s8, range},
      {"1-2\n", 1, nv_file_u8, range},
      {"0x10+1 5\n", 2, nv_file_u16, range},
      {"12abc\n", 1, nv_file_u8, range},
      {std::string("\x7F"
                   "ELF\x01\x00\x02",
                   7),
       4, nv_file_u8, range},
      {std::string(100, '1') + "\n", 1, nv_file_u8, access},
      {std::string(200000, ' '), 1, nv_file_u8, access},
  };
  for (const auto& r : rows) {
    std::vector<uint8_t> dest;
    std::string path = file("a_long_file_name.dat", r.content);
    EXPECT_THAT(read(path, r.count, r.kind, dest),
                ElementsAre("E:Error in data file: " + path.substr(0, 12), r.error))
        << r.content.substr(0, 20);
  }
  std::vector<uint8_t> dest;
  EXPECT_THAT(read(dir_ + "/missing", 1, nv_file_u8, dest),
              ElementsAre("E:Error in data file: " + (dir_ + "/missing").substr(0, 12), access));
  // A line of exactly 99 characters is read.
  std::string line99 = std::string(97, ' ') + "42";
  EXPECT_TRUE(read(file("l99", line99 + "\n"), 1, nv_file_u8, dest).empty());
  EXPECT_EQ(dest[0], 42);
}

TEST_F(NvDataFile, CalibrationTablesThroughTheBuilder) {
  std::string values;
  for (int i = 0; i < 32; ++i) values += std::to_string(i) + (i % 8 == 7 ? "\n" : ", ");
  std::string path = file("freq.dat", values);
  write_result w = write(89, {path.c_str()});
  ASSERT_TRUE(w.ok);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(w.data[i], i);
  // A signed table accepts hex-written bytes up to 0xFF.
  path = file("temp.dat", "0xFF 0x80 -5 127 0 1 2 3\n");
  w = write(123, {path.c_str()});
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(std::vector<uint8_t>(w.data.begin(), w.data.begin() + 4),
            bytes({0xFF, 0x80, 0xFB, 127}));
  // Min/max from one file, a number-or-file item from a file of one word.
  path = file("mm.dat", "3 250\n");
  w = write(95, {path.c_str()});
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(bytes({w.data[0], w.data[1]}), bytes({3, 250}));
  path = file("w.dat", "0x1234\n");
  w = write(159, {path.c_str()});
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(bytes({w.data[0], w.data[1]}), bytes({0x34, 0x12}));
  w = write(89, {(dir_ + "/none").c_str()});
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.lines.size(), 2u);
}

}  // namespace

namespace {

// Any parameters for any item: the builder stays inside the 133-byte request.
TEST(NvWriteBuild, AnyParametersStayInsideTheRequest) {
  uint32_t seed = 99;
  auto rnd = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 8; };
  std::vector<std::string> texts = {"",
                                    "T",
                                    "TRUE",
                                    "on",
                                    "1234",
                                    "123456",
                                    "6195551234",
                                    "555-0123",
                                    "#*-1",
                                    std::string(100, '9'),
                                    std::string(100, 'x'),
                                    "sid only"};
  for (uint16_t code = 0; code < 210; ++code) {
    for (int round = 0; round < 40; ++round) {
      std::vector<nv_arg> args(rnd() % 12);
      for (auto& a : args) {
        if (rnd() % 2)
          a = {true, 0, texts[rnd() % texts.size()].c_str()};
        else
          a = {false, rnd() % 3 ? rnd() % 40 : rnd() * 977u, nullptr};
      }
      std::unique_ptr<uint8_t[]> req(new uint8_t[nv_pkt_len]());
      nv_recorder out;
      nv_write_build(req.get(), code, args.data(), args.size(), uint16_t(round % 6), out);
    }
  }
}

}  // namespace
