#include <gtest/gtest.h>

#include <string>

#include "screen/kv_scr.h"

namespace {

std::string format(uint16_t spec, int kind, uintptr_t value) {
  char buf[40];
  char* end = fmt(buf, spec, kind, value);
  return std::string(buf, end);
}

struct fmt_case {
  uint16_t spec;
  int kind;
  uint32_t value;
  const char* want;
};

TEST(Fmt, FormatsByKindWidthSignAndFill) {
  // clang-format off
  const fmt_case cases[] = {
      {0x202, 0, 0, "00"},
      {0x202, 0, 0x1AB, "AB"},           // only the low 8 bits of a byte kind
      {0x204, 1, 0xBEEF, "BEEF"},
      {0x208, 2, 0x12AB, "000012AB"},
      {0x002, 0, 0x5, " 5"},             // space fill
      {0x106, 4, 0xFFFB, "   -5"},       // signed, space fill: width - 1 columns
      {0x306, 4, 0xFFFB, "-00005"},      // signed, zero fill: the full width
      {0x106, 4, 42, "   42"},
      {0x104, 3, 0x80, "-128"},          // an 8-bit kind is sign-extended
      {0x004, 3, 0xFF, " 255"},          // and zero-extended when unsigned
      {0x002, 4, 271, "271"},            // more digits than the width: written whole
      {0x10B, 5, 0x80000000u, "-2147483648"},
      {0x000, 2, 0, "0"},                // at least one digit
  };
  // clang-format on
  for (const fmt_case& c : cases) {
    EXPECT_EQ(format(c.spec, c.kind, c.value), c.want) << "spec " << c.spec << " kind " << c.kind;
  }
}

TEST(Fmt, PointerKindsReadThroughThePointer) {
  const uint8_t b = 0xF0;
  const int16_t w = -300;
  const uint32_t d = 0xCAFE;
  EXPECT_EQ(format(0x202, 6, reinterpret_cast<uintptr_t>(&b)), "F0");
  EXPECT_EQ(format(0x106, 10, reinterpret_cast<uintptr_t>(&w)), " -300");
  EXPECT_EQ(format(0x208, 8, reinterpret_cast<uintptr_t>(&d)), "0000CAFE");
  EXPECT_EQ(format(0x104, 9, reinterpret_cast<uintptr_t>(&b)), "-16");  // sign-extended
}

struct scan_case {
  const char* text;
  int kind;
  uint32_t want;
  bool error;
  size_t consumed;
};

TEST(ScrScan, ParsesAndFlagsErrors) {
  // clang-format off
  const scan_case cases[] = {
      {"  -12", 5, 0xFFFFFFF4u, false, 5},
      {"1-2", 5, 0xFFFFFFF4u, true, 3},  // a "-" after a digit is an error (and negates)
      {"1A", 5, 20, true, 2},  // a hex digit in base 10 is an error
      {"12 34", 5, 12, false, 2},       // stops at the blank
      {"FF", 2, 0xFF, false, 2},
      {"1234", 0, 0x34, false, 4},      // a byte kind keeps 8 bits
      {"12345", 1, 0x2345, false, 5},
      {"", 2, 0, false, 0},
      {"xyz", 2, 0, false, 0},
  };
  // clang-format on
  for (const scan_case& c : cases) {
    uint32_t target = 0;
    bool error = false;
    const char* end = scr_scan(c.text, c.kind, &target, &error);
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    EXPECT_EQ(target, c.want) << c.text;
  }
}

TEST(ScrScan, StoresOnlyTheKindsWidth) {
  uint32_t target = 0xAAAAAAAA;
  bool error = true;
  scr_scan("12", 3, &target, &error);  // 8 bits
  EXPECT_FALSE(error);
  EXPECT_EQ(target, 0xAAAAAA0Cu);
  uint16_t w = 0;
  uint16_t* pw = &w;
  scr_scan("-2", 10, &pw, &error);  // through the pointer held at target
  EXPECT_EQ(w, 0xFFFE);
}

TEST(ScrFormat, FormatsFieldTypes) {
  char text[24];
  const uint32_t addr = 0x00401234;
  scr_format(kFtWindow, reinterpret_cast<uintptr_t>(&addr), text);
  EXPECT_STREQ(text, "0040:1234");
  scr_format(kFtDec16, 0xFFFB, text);
  EXPECT_STREQ(text, "   -5");
  scr_format(kFtDec32, 7, text);
  EXPECT_STREQ(text, "         7");  // signed, space fill: width - 1
  scr_format(13, 0, text);
  EXPECT_STREQ(text, "?");
  scr_format(99, 0, text);
  EXPECT_STREQ(text, "?");
}

}  // namespace
