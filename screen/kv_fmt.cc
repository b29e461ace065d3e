// Number formatting and parsing shared by every screen and command.
#include <cstring>

#include "screen/kv_scr.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Reads the value a kind describes: held (0-5) or pointed to (6-11, the
// decimal ones sign-extended).
uint32_t fmt_value(int kind, uintptr_t value, bool is_signed) {
  if (kind >= 6 && kind <= 11) {
    // A pointer kind without an address reads as 0 instead of being followed.
    if (value == 0) return 0;
    switch (kind) {
      case 6:
        return *reinterpret_cast<const uint8_t*>(value);
      case 7:
        return *reinterpret_cast<const uint16_t*>(value);
      case 8:
        return *reinterpret_cast<const uint32_t*>(value);
      case 9:
        // Kinds 9 and 10 extend the sign whatever the spec says; for held values the signed bit
        // decides, so 0x80 of kind 3 becomes -128 when signed and 128 when not.
        return static_cast<uint32_t>(int32_t{*reinterpret_cast<const int8_t*>(value)});
      case 10:
        return static_cast<uint32_t>(int32_t{*reinterpret_cast<const int16_t*>(value)});
      default:
        return *reinterpret_cast<const uint32_t*>(value);
    }
  }
  uint32_t v = static_cast<uint32_t>(value);
  switch (kind) {
    case 0:
    case 3:
      return is_signed ? static_cast<uint32_t>(int32_t{static_cast<int8_t>(v)}) : (v & 0xFF);
    case 1:
    case 4:
      return is_signed ? static_cast<uint32_t>(int32_t{static_cast<int16_t>(v)}) : (v & 0xFFFF);
    default:
      return v;
  }
}

}  // namespace

// Writes no terminator and returns the position after the last character. The width is a minimum:
// 271 with width 2 is written whole, so the buffer must hold the longest number, not just the
// width.
char* fmt(char* text, uint16_t spec, int kind, uintptr_t value) {
  const int width = spec & 0xFCFF;  // all but the signed and zero-fill bits
  const bool is_signed = (spec & kFmtSigned) != 0;
  const bool zero_fill = (spec & kFmtZero) != 0;
  const bool hex = kind == 0 || kind == 1 || kind == 2 || kind == 6 || kind == 7 || kind == 8;
  uint32_t v = fmt_value(kind, value, is_signed);
  char sign = ' ';
  if (is_signed && static_cast<int32_t>(v) < 0) {
    // Negated as unsigned, so 0x80000000 does not overflow: it stays the same and prints as
    // 2147483648 behind the minus.
    v = 0u - v;
    sign = '-';
  }
  // Digits least significant first, then reversed in place.
  char* p = text;
  do {
    if (hex) {
      *p++ = kDigits[v & 0xF];
      v >>= 4;
    } else {
      *p++ = kDigits[v % 10];
      v /= 10;
    }
  } while (v != 0);
  // The text is built backwards, so the sign goes right behind the digits with space fill, but
  // behind the fill with zeros. For -5, spec 0x106 builds "5-" plus three blanks and gives "
  // -5"; spec 0x306 builds "50000-" and gives "-00005".
  if (is_signed && !zero_fill) *p++ = sign;
  const int pad_to = is_signed ? width - 1 : width;
  const char fill = zero_fill ? '0' : ' ';
  while (p - text < pad_to) *p++ = fill;
  if (is_signed && zero_fill) *p++ = sign;
  for (char *a = text, *b = p - 1; a < b; ++a, --b) {
    const char t = *a;
    *a = *b;
    *b = t;
  }
  return p;
}

// Returns the first character it did not take. The value is stored even when the error flag is
// set, so a caller must check the flag before using it: "1A" in decimal stores 1 * 10 + 10 = 20
// and sets it.
const char* scr_scan(const char* text, int kind, void* target, bool* error) {
  *error = false;
  const bool decimal = (kind >= 3 && kind <= 5) || (kind >= 9 && kind <= 11);
  const uint32_t base = decimal ? 10 : 16;
  while (*text == ' ') ++text;
  uint32_t value = 0;
  bool negate = false;
  bool consumed = false;
  for (;; ++text) {
    const char c = *text;
    // The zero byte is excluded first, because strchr would find it at the end of the digit string
    // and the scan would run past the text.
    const char* d = c ? std::strchr("0123456789ABCDEF-", c) : nullptr;
    if (d == nullptr) break;
    if (c == '-') {
      if (consumed) *error = true;
      negate = !negate;
    } else {
      const uint32_t digit = static_cast<uint32_t>(d - "0123456789ABCDEF-");
      if (digit >= base) *error = true;
      value = value * base + digit;
    }
    consumed = true;
  }
  if (negate) value = 0u - value;
  void* dest = target;
  // For pointer kinds target is the address of a pointer, and the value goes to where that pointer
  // leads.
  if (kind >= 6 && kind <= 11) dest = *static_cast<void**>(target);
  if (dest == nullptr) return text;
  // Relies on the numbering of the kinds, where each group of three runs 8, 16, 32 bits.
  switch (kind % 3) {  // 8, 16 or 32 bits
    case 0:
      *static_cast<uint8_t*>(dest) = static_cast<uint8_t>(value);
      break;
    case 1: {
      const uint16_t v16 = static_cast<uint16_t>(value);
      // Copying bytes puts no alignment demand on the destination.
      std::memcpy(dest, &v16, sizeof v16);
      break;
    }
    default:
      std::memcpy(dest, &value, sizeof value);
      break;
  }
  return text;
}

// Held and pointed-to kinds share their specs, so the second half of the table repeats the first.
// A window takes the 32-bit value at data and prints its halves: 0x00401234 becomes "0040:1234".
// Other types, or a window without an address, give "?".
void scr_format(uint16_t type, uintptr_t data, char* text) {
  static constexpr uint16_t kSpec[12] = {
      0x202, 0x204, 0x208, 0x104, 0x106, 0x10B, 0x202, 0x204, 0x208, 0x104, 0x106, 0x10B,
  };
  char* end = text;
  if (type < 12) {
    end = fmt(text, kSpec[type], type, data);
  } else if (type == kFtWindow && data != 0) {
    const uint32_t addr = *reinterpret_cast<const uint32_t*>(data);
    end = fmt(end, 0x204, 1, addr >> 16);
    *end++ = ':';
    end = fmt(end, 0x204, 1, addr & 0xFFFF);
  } else {
    *end++ = '?';
  }
  *end = '\0';
}
