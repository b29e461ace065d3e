/*
 * Checks the cell name table by writing small files and loading them through the fixture, then
 * reading the global table and its lookups. Each load writes the same file in a temporary
 * directory, captures standard output around kv_cell_load and returns the captured text. The
 * loader clears the table first, so one test can load several times and see only the latest
 * content. The directory goes when the fixture is destroyed.
 */
#include "analyzer/kv_cell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class CellNames : public ::testing::Test {
 protected:
  CellNames() {
    std::string pattern = (fs::temp_directory_path() / "kv_cell_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer of pattern
    // and not a constant string.
    dir_ = mkdtemp(pattern.data());
  }
  ~CellNames() override {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    fs::remove_all(dir_, ec);
  }

  // Loads content as the cell name file; returns what was printed.
  std::string load(const std::string& content) {
    std::string path = dir_ + "/kv_cell.nam";
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before kv_cell_load opens it. Binary mode keeps CR and NUL bytes as given.
    std::ofstream(path, std::ios::binary) << content;
    testing::internal::CaptureStdout();
    kv_cell_load(path.c_str());
    return testing::internal::GetCapturedStdout();
  }

  std::string dir_;
};

TEST_F(CellNames, ReadsNamesPnsAndColours) {
  EXPECT_EQ(load("; name pn colour\n"
                 "\n"
                 "Alph 12 RED\n"
                 "b 40 red\n"
                 "Gam3 7 'ORANGE'\n"
                 "Dlta 300\n"
                 "LONGNAME 9 cyan\n"
                 "Dup 12 BLU\n"
                 "W\t500\tWHITE\r\n"
                 "Br 0 bro\n"),
            "");
  struct Want {
    const char* name;
    int16_t pn;
    uint16_t colour;
  };
  // The ninth row is the added catch-all at pn[pn_last]. 'ORANGE' gives 0 because its quote counts
  // among the three letters compared; the CR after WHITE is white space and ends the word.
  const Want want[] = {{"Alph", 12, 12},  {"b   ", 40, 12}, {"Gam3", 7, 0},
                       {"Dlta", 300, 0},  {"LONG", 9, 11},  {"Dup ", 12, 9},
                       {"W   ", 500, 15}, {"Br  ", 0, 6},   {"Othr", -1, 15}};
  // Must stop the test on a mismatch: the loop indexes want by pn_last, and a larger count would
  // read past its nine rows.
  ASSERT_EQ(pn_last, 8);
  for (int i = 0; i <= pn_last; ++i) {
    EXPECT_STREQ(pn[i].name, want[i].name) << i;
    EXPECT_EQ(pn[i].pn, want[i].pn) << i;
    EXPECT_EQ(pn[i].colour, want[i].colour) << i;
  }
  EXPECT_STREQ(kv_cell_lookup(12).name, "Alph");  // the first entry with the PN
  EXPECT_EQ(kv_cell_find(13), nullptr);
  EXPECT_STREQ(kv_cell_lookup(13).name, "Othr");
  EXPECT_EQ(kv_cell_lookup(13).colour, 15);
}

// Rejected PN words are covered by cause: a non-digit, 512 and -2 just outside the range, more
// than six digits, and no word at all. The 13-byte string needs its explicit length because it
// contains NULs; parsing stops at the first one, leaving a name without a PN.
TEST_F(CellNames, JunkLinesAreSkipped) {
  load(
      "A 12x RED\n"
      "B 512 RED\n"
      "C -2 RED\n"
      "D 99999999999999999999 RED\n"
      "E\n"
      "F RED 12\n"
      "G 0012 RED\n"
      "   \n"
      "T 1234567 RED\n"
      "H 5 GREEN\n" +
      std::string("\x01\xff\x00\x80garbage\x00\n", 13) + "I 6 YEL");
  ASSERT_EQ(pn_last, 3);
  EXPECT_STREQ(pn[0].name, "G   ");  // leading zeros are a number
  EXPECT_EQ(pn[0].pn, 12);
  EXPECT_STREQ(pn[1].name, "H   ");
  EXPECT_EQ(pn[1].colour, 10);
  EXPECT_STREQ(pn[2].name, "I   ");  // last line without a newline
  EXPECT_EQ(pn[2].colour, 14);
  EXPECT_STREQ(pn[3].name, "Othr");
}

TEST_F(CellNames, OwnCatchAllIsNotAddedTwice) {
  load("A 1 RED\nAny -1 GRA\n");
  ASSERT_EQ(pn_last, 2);
  EXPECT_EQ(pn[2].pn, 0);  // no second catch-all entry
  EXPECT_STREQ(pn[2].name, "");
  EXPECT_STREQ(kv_cell_lookup(77).name, "Any ");
  EXPECT_EQ(kv_cell_lookup(77).colour, 7);

  load("Any -1 GRA\nA 1 RED\n");  // not the last entry: the catch-all follows
  ASSERT_EQ(pn_last, 2);
  EXPECT_STREQ(pn[2].name, "Othr");
  // The lookup searches the entries before it falls back, so -1 finds the file's own entry and not
  // the added one.
  EXPECT_STREQ(kv_cell_lookup(-1).name, "Any ");
}

TEST_F(CellNames, AtMost513EntriesAndTheCatchAll) {
  std::string content;
  for (int i = 0; i < 600; ++i)
    content += "C" + std::to_string(i % 1000) + " " + std::to_string(i % 512) + " BLU\n";
  load(content);
  ASSERT_EQ(pn_last, kCellMaxEntries);
  // Entry 512 comes from i = 512, whose PN is 512 % 512 = 0. It is the last one read, and slot 513
  // is left for the catch-all.
  EXPECT_STREQ(pn[512].name, "C512");
  EXPECT_EQ(pn[512].pn, 0);
  EXPECT_STREQ(pn[kCellMaxEntries].name, "Othr");
  EXPECT_EQ(pn[kCellMaxEntries].pn, -1);
}

TEST_F(CellNames, LongLinesAreReadOnce) {
  // Whatever follows on an overlong line is not taken for a line of its own.
  load("X 1 RED" + std::string(300, ' ') + "Y 2 BLU\n" + std::string(100000, 'z') + "\nZ 3 PIN\n");
  ASSERT_EQ(pn_last, 2);
  EXPECT_STREQ(pn[0].name, "X   ");
  EXPECT_STREQ(pn[1].name, "Z   ");
}

TEST_F(CellNames, MissingFileLeavesAnEmptyTable) {
  // Fills the table first, so that the failed open below must also clear it.
  load("A 1 RED\n");
  std::string cwd = fs::current_path().string();
  std::string empty = dir_ + "/empty";
  fs::create_directory(empty);
  // kv_cell_func opens a relative name, so the test has to stand in a directory without that file.
  ASSERT_EQ(chdir(empty.c_str()), 0);
  testing::internal::CaptureStdout();
  kv_cell_func();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(out, "Can't open the kv_cell.nam file...\n");
  EXPECT_EQ(pn_last, 0);
  EXPECT_STREQ(kv_cell_lookup(1).name, "");
  EXPECT_EQ(kv_cell_lookup(1).colour, 0);

  load("");  // an empty file: only the catch-all
  EXPECT_EQ(pn_last, 0);
  EXPECT_STREQ(kv_cell_lookup(1).name, "Othr");
}

}  // namespace
