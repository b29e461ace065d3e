#include "script/kv_dipsw.h"

#include <gtest/gtest.h>

#include <string>

#include "core/kv_keys.h"
#include "script/ctl_test_util.h"

namespace {

using ctl_test::bytes;
using ctl_test::queue;
using ctl_test::requests;
using script_test::run_line;

std::string bits() {
  std::string s;
  for (const auto& t : dipsw_bit_txt) s += std::string(t) + "|";
  return s;
}

TEST(Dipsw, SpaceTogglesLocallyAndSSends) {
  ctl_test::reset();
  dipsw_mask_g = 0x1234;
  queue({47, 0x00, 0x00});
  dipsw_enter();  // Alt-F3
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_TRUE(ctl_test::own_record(requests()[0]));
  EXPECT_EQ(requests()[0].packet.size(), 3u);
  EXPECT_EQ(requests()[0].packet[0], 47);
  EXPECT_EQ(dipsw_mask_g, 0);
  EXPECT_EQ(fld_dipsw_mask.data, 0u);
  EXPECT_EQ(std::string(dipsw_bit_txt[3]), "Off");

  dipsw_mask_func2(kScrOpKey, &fld_dipsw_bit[3], ' ');
  EXPECT_EQ(std::string(dipsw_bit_txt[3]), "On ");
  EXPECT_EQ(fld_dipsw_mask.data, 0x0008u);
  dipsw_mask_func2(kScrOpKey, &fld_dipsw_bit[15], 'O');
  dipsw_mask_func2(kScrOpKey, &fld_dipsw_bit[0], '\r');
  dipsw_mask_func2(kScrOpKey, &fld_dipsw_bit[0], '\r');
  dipsw_mask_func2(kScrOpKey, &fld_dipsw_bit[1], 'X');  // other keys are not the bit's
  EXPECT_EQ(dipsw_mask_g, 0x8008);
  EXPECT_EQ(requests().size(), 1u);  // the handset is unchanged so far

  queue({48, 0x08, 0x80});
  dipsw_status_key('S');
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1].packet, (bytes{48, 0x08, 0x80}));
  EXPECT_TRUE(ctl_test::own_record(requests()[1]));
}

TEST(Dipsw, CommandAndScreenEntry) {
  ctl_test::reset();
  queue({48, 0x01, 0x01});
  run_line("DIPSW 0x0101");
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].packet, (bytes{48, 0x01, 0x01}));
  EXPECT_EQ(dipsw_mask_g, 0x0101);
  EXPECT_TRUE(script_test::shown().empty());  // nothing is shown, success or not

  // Entering the screen reads the handset's mask and shows it.
  queue({47, 0x01, 0x01});
  dipsw_enter();
  EXPECT_EQ(bits(), "On |Off|Off|Off|Off|Off|Off|Off|On |Off|Off|Off|Off|Off|Off|Off|");
  EXPECT_EQ(fld_dipsw_mask.data, 0x0101u);

  // A failed read keeps the mask as it was; so does a short answer.
  queue({19});
  dipsw_enter();
  EXPECT_EQ(dipsw_mask_g, 0x0101);
  queue({47, 0xFF});
  dipsw_enter();
  EXPECT_EQ(dipsw_mask_g, 0x0101);
  EXPECT_EQ(fld_dipsw_mask.data, 0x0101u);
}

TEST(Dipsw, MaskFieldEditShowsTheBits) {
  ctl_test::reset();
  fld_dipsw_mask.action(kScrOpChanged, &fld_dipsw_mask, 0xF00F);
  EXPECT_EQ(dipsw_mask_g, 0xF00F);
  EXPECT_EQ(bits(), "On |On |On |On |Off|Off|Off|Off|Off|Off|Off|Off|On |On |On |On |");
  // The bit fields carry the toggling handler.
  EXPECT_EQ(fld_dipsw_bit[7].action, dipsw_mask_func2);
  EXPECT_EQ(fld_dipsw_mask.action, dipsw_mask_func);
}

}  // namespace
