/*
 * Checks that the generated help lists cover the catalogue in table order within 74 columns, and
 * that the help files in the source and build trees equal the generated text.
 */
#include "nv/nv_help.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "nv/nv_items.h"

namespace {

// A missing file yields no lines, so the comparison fails instead of passing.
std::vector<std::string> file_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Every item is listed, in keyword order, in lines the script window shows whole.
void check_lists_every_item(const std::vector<std::string>& lines) {
  size_t item = 0;
  for (const auto& l : lines) {
    EXPECT_LE(l.size(), 74u) << l;
    // Continuation lines start with a blank; the others start with an item name.
    if (l[0] == ' ') continue;
    // Stops before reading past the table if there are too many entries.
    ASSERT_LT(item, nv_item_count);
    EXPECT_EQ(l.substr(0, l.find(' ')), nv_items[item].name);
    ++item;
  }
  EXPECT_EQ(item, nv_item_count);
}

TEST(NvHelp, ListsEveryItem) {
  check_lists_every_item(nv_help_read_lines());
  check_lists_every_item(nv_help_write_lines());
  std::vector<std::string> r = nv_help_read_lines();
  EXPECT_EQ(r[0], "ACCOLC                   NAM (0..3)");
  std::vector<std::string> w = nv_help_write_lines();
  EXPECT_EQ(w[0], "ACCOLC                   {NAM 0..3, 0..15, 0..15}");
}

// The shipped copies are the generated lists.
TEST(NvHelp, ShippedFilesMatchTheCatalogue) {
  EXPECT_EQ(file_lines(KV_SOURCE_DIR "/nv/help/nvread.hlp"), nv_help_read_lines());
  EXPECT_EQ(file_lines(KV_SOURCE_DIR "/nv/help/nvwrite.hlp"), nv_help_write_lines());
  EXPECT_EQ(file_lines(KV_BINARY_DIR "/nvwrite.hlp"), nv_help_write_lines());
}

}  // namespace
