/*
 * Checks the number codes against worked values, by full round trips and at the edges of their
 * ranges. Most cases sit in small tables, and the failing input is printed with the assertion.
 * Output buffers and variables are preset to a marker such as '#', 77 or "untouched", so that a
 * write past the end or after a refusal shows up.
 */
#include "nv/kv_misc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each pair is checked in both directions. "012" becomes 900 + 0 + 1 = 901, because the digit 0
// counts as 10 and each place is then lowered by one; "111" and "000" give the two ends, 0 and
// 999.
TEST(GroupCode, EncodesDigitsWithZeroAsTen) {
  struct Case {
    const char* digits;
    uint16_t code;
  };
  const Case cases[] = {{"123", 12},  {"555", 444}, {"310", 209}, {"111", 0},
                        {"000", 999}, {"999", 888}, {"100", 99},  {"012", 901}};
  for (const Case& c : cases) {
    EXPECT_EQ(eia_553_encode(c.digits), c.code) << c.digits;
    char out[4] = "###";
    EXPECT_EQ(eia_553_decode(c.code, out), out + 3);
    EXPECT_EQ(std::string(out, 3), c.digits) << c.code;
  }
}

// Covers the whole range 0..999, so no two codes can share the same three digits. The array holds
// no NUL, which eia_553_decode does not write.
TEST(GroupCode, EveryCodeRoundTrips) {
  for (uint16_t code = 0; code < 1000; ++code) {
    char digits[3];
    eia_553_decode(code, digits);
    ASSERT_EQ(eia_553_encode(digits), code);
  }
}

// The ten digits use codes 1..10 and the second loop takes the other six, so together they account
// for all 16 entries of bcd_to_binary.
TEST(ThousandsTables, AreInverse) {
  for (uint16_t digit = 0; digit < 10; ++digit)
    EXPECT_EQ(bcd_to_binary[binary_to_bcd[digit]], digit);
  for (uint16_t code : {0, 11, 12, 13, 14, 15}) EXPECT_EQ(bcd_to_binary[code], 255) << code;
}

TEST(Min, WorkedExampleBothWays) {
  uint32_t min1 = 0;
  uint16_t min2 = 0;
  ASSERT_TRUE(str_to_min1("555-0123", &min1));
  ASSERT_TRUE(str_to_min2("(123)", &min2));
  // 444 << 14 is 7274496, the thousands digit 0 adds 10 << 10 = 10240, and the last group "123"
  // adds 12.
  EXPECT_EQ(min1, 7284748u);
  EXPECT_EQ(min2, 12);
  char out[16];
  std::memset(out, '#', sizeof out);
  ASSERT_TRUE(min_to_str(min1, min2, out));
  EXPECT_STREQ(out, "(123) 555-0123");
  // The text and its NUL fill 15 bytes, so the sixteenth must keep its marker.
  EXPECT_EQ(out[15], '#');
}

TEST(Min, RefusesOutOfRangeParts) {
  const uint32_t good_min1 = 7284748;
  struct Case {
    const char* what;
    uint32_t min1;
  };
  // Apart from the zero case, each value spoils one field and keeps the others valid, so a refusal
  // points to that field's check.
  const Case bad_min1[] = {
      {"zero", 0},
      {"thousands code 0", (444u << 14) | (0u << 10) | 12},
      {"thousands code 11", (444u << 14) | (11u << 10) | 12},
      {"thousands code 15", (444u << 14) | (15u << 10) | 12},
      {"exchange 1000", (1000u << 14) | (10u << 10) | 12},
      {"last group 1023", (444u << 14) | (10u << 10) | 1023},
  };
  for (const Case& c : bad_min1) {
    char out[16] = "untouched";
    EXPECT_FALSE(min1_to_str(c.min1, out)) << c.what;
    // Area code 12 is valid, so the refusal comes from min1 after the area part has already been
    // decoded.
    EXPECT_FALSE(min_to_str(c.min1, 12, out)) << c.what;
    EXPECT_STREQ(out, "untouched") << c.what;
  }
  for (uint16_t min2 : {0, 1000, 65535}) {
    char out[16] = "untouched";
    EXPECT_FALSE(min2_to_str(min2, out)) << min2;
    EXPECT_FALSE(min_to_str(good_min1, min2, out)) << min2;
    EXPECT_STREQ(out, "untouched");
  }
  char out[9];
  // Group code 0 is legal inside MIN1; only the thousands code has no valid 0.
  ASSERT_TRUE(min1_to_str(10u << 10, out));  // both groups 0, thousands code 10
  EXPECT_STREQ(out, "111-0111");
}

TEST(MccMnc, TextBothWays) {
  char out[4];
  EXPECT_TRUE(mcc_to_str(0, out));
  EXPECT_STREQ(out, "111");
  EXPECT_TRUE(mcc_to_str(209, out));
  EXPECT_STREQ(out, "310");
  EXPECT_FALSE(mcc_to_str(1000, out));

  EXPECT_TRUE(mnc_to_str(90, out));
  EXPECT_STREQ(out, "01");
  // 0x100 + 90 is 346, which would be out of range if the high byte were not masked off.
  EXPECT_TRUE(mnc_to_str(0x100 + 90, out));  // only the low byte counts
  EXPECT_STREQ(out, "01");
  EXPECT_FALSE(mnc_to_str(100, out));
  uint8_t mnc = 0;
  EXPECT_TRUE(str_to_mnc("01", &mnc));
  EXPECT_EQ(mnc, 90);
  for (uint8_t v = 0; v < 100; ++v) {
    char text[3];
    ASSERT_TRUE(mnc_to_str(v, text));
    ASSERT_TRUE(str_to_mnc(text, &mnc));
    ASSERT_EQ(mnc, v);
  }
}

TEST(Parsers, CountOnlyDigits) {
  struct Case {
    const char* text;
    bool min1_ok;
    bool min2_ok;
    bool mnc_ok;
  };
  const Case cases[] = {
      {"555-0123", true, false, false},  {"5a5b5-0c123", true, false, false},
      {"55501234", false, false, false}, {"555012", false, false, false},
      {"(123)", false, true, false},     {" 1 2 3 ", false, true, false},
      {"1234", false, false, false},     {"01", false, false, true},
      {"", false, false, false},         {"123456789012345678901234567890", false, false, false},
  };
  for (const Case& c : cases) {
    // 77 is a marker that a refused parse must leave in place.
    uint32_t min1 = 77;
    uint16_t min2 = 77;
    uint8_t mnc = 77;
    EXPECT_EQ(str_to_min1(c.text, &min1), c.min1_ok) << c.text;
    EXPECT_EQ(str_to_min2(c.text, &min2), c.min2_ok) << c.text;
    EXPECT_EQ(str_to_mnc(c.text, &mnc), c.mnc_ok) << c.text;
    if (!c.min1_ok) {
      EXPECT_EQ(min1, 77u) << c.text;
    }
    if (!c.min2_ok) {
      EXPECT_EQ(min2, 77) << c.text;
    }
    if (!c.mnc_ok) {
      EXPECT_EQ(mnc, 77) << c.text;
    }
  }
}

TEST(WordToDec, AlignsFillsAndKeepsLastDigits) {
  struct Case {
    uint16_t value;
    int16_t count;
    char fill;
    const char* text;
  };
  // Covers cut-off values, both fills, the value 0, an exact fit, and a count of 0 that must write
  // nothing.
  const Case cases[] = {
      {1995, 2, '0', "95"},     {7, 2, '0', "07"},          {7, 2, ' ', " 7"},   {0, 3, '*', "**0"},
      {65535, 5, ' ', "65535"}, {65535, 7, '0', "0065535"}, {271, 2, ' ', "71"}, {12, 0, ' ', ""},
  };
  for (const Case& c : cases) {
    char buf[10];
    std::memset(buf, '#', sizeof buf);
    word_to_dec(c.value, buf, c.count, c.fill);
    size_t n = std::strlen(c.text);
    EXPECT_EQ(std::string(buf, n), c.text) << c.value << " count " << c.count;
    // The expected text is as long as count, so buf[n] is the first byte beyond the field.
    EXPECT_EQ(buf[n], '#') << "wrote past count for " << c.value;
  }
}

TEST(Div4x2, MatchesNativeDivision) {
  // 65535 and 65536 lie on either side of the point where the high half becomes nonzero;
  // 0xFFFFFFFF over 1 gives the largest quotient in both steps.
  const uint32_t dividends[] = {0, 1, 59, 60, 65535, 65536, 0x12345678, 0xFFFFFFFF};
  const uint16_t divisors[] = {1, 7, 24, 60, 1600, 65535};
  for (uint32_t a : dividends) {
    for (uint16_t d : divisors) {
      // Preset to a value no case expects, so a remainder left unwritten fails the check.
      uint16_t rem = 0xBEEF;
      EXPECT_EQ(div4x2(a, d, rem), a / d) << a << "/" << d;
      EXPECT_EQ(rem, a % d) << a << "%" << d;
    }
  }
}

}  // namespace
