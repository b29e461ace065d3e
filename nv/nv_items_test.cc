#include "nv/nv_items.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(NvItems, EveryCodeOnceAndFoundByItsRow) {
  ASSERT_EQ(nv_item_count, 208u);
  std::set<uint16_t> codes;
  for (size_t i = 0; i < nv_item_count; ++i) {
    codes.insert(nv_items[i].code);
    ASSERT_EQ(nv_item_by_code(nv_items[i].code), &nv_items[i]) << nv_items[i].name;
    ASSERT_EQ(nv_item_find(nv_items[i].name), int(i)) << nv_items[i].name;
    // Every layout fits the 128 data bytes on every model.
    for (uint16_t m = 0; m < 6; ++m) EXPECT_LE(nv_item_data_size(nv_items[i], m), nv_data_len);
  }
  EXPECT_EQ(codes.size(), 208u);
  EXPECT_EQ(*codes.rbegin(), 207);
  EXPECT_EQ(nv_item_by_code(208), nullptr);
}

TEST(NvItems, KeywordRowsAndLookup) {
  EXPECT_STREQ(nv_items[0].name, "ACCOLC");
  EXPECT_STREQ(nv_items[120].name, "ZONE_LIST");
  EXPECT_STREQ(nv_items[121].name, "FM_AGC_SET_VS_PWR");
  EXPECT_STREQ(nv_items[207].name, "N1M");
  EXPECT_EQ(nv_items[nv_item_find("min1")].code, 32);
  EXPECT_EQ(nv_items[nv_item_find("MIN1")].code, 32);
  EXPECT_EQ(nv_item_find("MIN"), -1);
  EXPECT_EQ(nv_item_find("MIN1X"), -1);
  EXPECT_EQ(nv_item_find(""), -1);
}

TEST(NvItems, ArgumentCounts) {
  const struct {
    const char* name;
    int nargs;
  } rows[] = {{"ESN", 1},
              {"SID_NID", 10},
              {"CDMA_SID_LOCK", 7},
              {"SPEED_DIAL", 0},
              {"STACK", 0},
              {"VBATT", 0},
              {"FM_TX_PWR", 0},
              {"SMS", 0},
              {"STACK_IDX", 10},
              {"PAGE_MSG", 4},
              // These rows take as many parameters as their write form reads.
              {"PAGE_SET", 2},
              {"ERR_LOG", 5},
              {"AIR_CNT", 2},
              {"ROAM_CNT", 2}};
  for (const auto& r : rows) EXPECT_EQ(nv_items[nv_item_find(r.name)].nargs, r.nargs) << r.name;
}

TEST(NvItems, ModelLimits) {
  const struct {
    uint16_t model;
    uint32_t dial_read, dial_write, stack_read, name_len;
  } rows[] = {{0, 103, 103, 10, 10}, {1, 100, 100, 10, 10}, {2, 1, 1, 2, 2},
              {3, 21, 1, 2, 2},      {4, 102, 102, 10, 12}, {5, 1, 1, 2, 2}};
  for (const auto& r : rows) {
    EXPECT_EQ(nv_index_read_limit(nv_index::dial, r.model), r.dial_read) << r.model;
    EXPECT_EQ(nv_index_write_limit(nv_index::dial, r.model), r.dial_write) << r.model;
    EXPECT_EQ(nv_index_read_limit(nv_index::stack, r.model), r.stack_read) << r.model;
    EXPECT_EQ(nv_index_write_limit(nv_index::stack, r.model), 10u) << r.model;
    EXPECT_EQ(nv_limits(r.model).name_len, r.name_len) << r.model;
  }
  EXPECT_EQ(nv_index_write_limit(nv_index::sms, 0), 0u);
  EXPECT_EQ(nv_item_data_size(nv_items[nv_item_find("SPEED_DIAL")], 4), 47u);
  EXPECT_EQ(nv_item_data_size(nv_items[nv_item_find("STACK")], 4), 51u);
  EXPECT_EQ(nv_item_data_size(nv_items[nv_item_find("NAME_NAM")], 1), 11u);
}

TEST(NvItems, StatusTexts) {
  EXPECT_STREQ(nv_status_text(0), "NV_DONE: Normal completion ");
  EXPECT_STREQ(nv_status_text(9), "NV_NOMEM: Free memory exhausted");
  EXPECT_STREQ(nv_status_text(10), "NV_NOTALLOC: Address is not a valid allocation");
  EXPECT_STREQ(nv_status_text(11), "Bogus nv status returned");
  EXPECT_STREQ(nv_status_text(0xFFFF), "Bogus nv status returned");
}
