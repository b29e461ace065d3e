/*
 * Converts identity numbers between digit text and packed codes, and adds decimal formatting and a
 * 32 by 16 bit division. Text coming in is gathered by collect_digits into a local array and
 * encoded only when the digit count is right, so a refused text leaves the caller's value alone.
 * Codes going out are range-checked before eia_553_decode writes any digit. No state is kept
 * between calls.
 */
#include "nv/kv_misc.h"

#include <cstring>

namespace {

// Decimal digit of a code position -> digit character (0 gives '1', 9 gives '0').
constexpr char kDecodeDigits[] = "1234567890";
// Digit character '0'..'9' -> mapped digit minus one (D' - 1).
constexpr uint16_t kEncodeDigit[10] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8};

uint16_t digit_code(char c) {
  // Callers pass digits; anything else is taken as '0' rather than read
  // outside the table.
  unsigned i = static_cast<unsigned char>(c) - '0';
  // A character below '0' wraps to a huge unsigned value, so this one bound covers both sides.
  return i < 10 ? kEncodeDigit[i] : kEncodeDigit[0];
}

char decode_digit(unsigned d) { return kDecodeDigits[d % 10]; }

// Collects the digits of text into digits[0..want-1]; true when there were
// exactly want of them. Surplus digits are counted, not stored.
bool collect_digits(const char* text, char* digits, unsigned want) {
  unsigned n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (n < want) digits[n] = *p;
    if (++n > want) return false;
  }
  return n == want;
}

}  // namespace

void word_to_dec(uint16_t value, char* buf, int16_t count, char fill) {
  int i = count - 1;
  do {
    // Tested inside the loop so that 0 still writes one digit, while 1995 in two places stops at
    // 95.
    if (i < 0) return;
    buf[i--] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (i >= 0) buf[i--] = fill;
}

uint32_t div4x2(uint32_t dividend, uint16_t divisor, uint16_t& remainder) {
  uint32_t hi = dividend >> 16;
  uint32_t q_hi = hi / divisor;
  // The carried remainder is below divisor, so q_lo fits 16 bits and the OR cannot overlap.
  // 0x12345678 / 60: 4660 gives 77 remainder 40, then 2643576 gives 44059 remainder 36.
  uint32_t low_step = ((hi % divisor) << 16) | (dividend & 0xFFFF);
  uint32_t q_lo = low_step / divisor;
  remainder = static_cast<uint16_t>(low_step % divisor);
  return (q_hi << 16) | q_lo;
}

uint16_t eia_553_encode(const char* digits) {
  return static_cast<uint16_t>(100 * digit_code(digits[0]) + 10 * digit_code(digits[1]) +
                               digit_code(digits[2]));
}

char* eia_553_decode(uint16_t code, char* out) {
  // decode_digit reduces modulo 10, so 209 passes 2, 20 and 209 and yields "310".
  out[0] = decode_digit(code / 100);
  out[1] = decode_digit(code / 10);
  out[2] = decode_digit(code);
  return out + 3;
}

bool min1_to_str(uint32_t min1, char* out) {
  uint16_t exchange = (min1 >> 14) & 0x3FF;
  uint16_t thousands = bcd_to_binary[(min1 >> 10) & 0xF];
  uint16_t last = min1 & 0x3FF;
  // A 10-bit field can hold up to 1023, hence the checks against 999.
  if (min1 == 0 || thousands == 255 || exchange > 999 || last > 999) return false;
  char* p = eia_553_decode(exchange, out);
  *p++ = '-';
  *p++ = static_cast<char>('0' + thousands);
  p = eia_553_decode(last, p);
  *p = '\0';
  return true;
}

bool min2_to_str(uint16_t min2, char* out) {
  // Code 0 would decode to 111 but is refused here, unlike in mcc_to_str.
  if (min2 == 0 || min2 > 999) return false;
  out[0] = '(';
  char* p = eia_553_decode(min2, out + 1);
  *p++ = ')';
  *p = '\0';
  return true;
}

bool min_to_str(uint32_t min1, uint16_t min2, char* out) {
  // Both parts are built locally because the number can be refused after the area code has passed.
  char area[6];
  char number[9];
  if (!min2_to_str(min2, area) || !min1_to_str(min1, number)) return false;
  std::memcpy(out, area, 5);
  out[5] = ' ';
  std::memcpy(out + 6, number, 9);
  return true;
}

bool mcc_to_str(uint16_t mcc, char* out) {
  if (mcc > 999) return false;
  eia_553_decode(mcc, out)[0] = '\0';
  return true;
}

bool mnc_to_str(uint16_t mnc, char* out) {
  unsigned v = mnc & 0xFF;
  if (v > 99) return false;
  out[0] = decode_digit(v / 10);
  out[1] = decode_digit(v);
  out[2] = '\0';
  return true;
}

bool str_to_min1(const char* text, uint32_t* min1) {
  char d[7];
  if (!collect_digits(text, d, 7)) return false;
  *min1 = (static_cast<uint32_t>(eia_553_encode(d)) << 14) |
          (static_cast<uint32_t>(binary_to_bcd[d[3] - '0']) << 10) | eia_553_encode(d + 4);
  return true;
}

bool str_to_min2(const char* text, uint16_t* min2) {
  char d[3];
  if (!collect_digits(text, d, 3)) return false;
  *min2 = eia_553_encode(d);
  return true;
}

bool str_to_mnc(const char* text, uint8_t* mnc) {
  char d[2];
  if (!collect_digits(text, d, 2)) return false;
  *mnc = static_cast<uint8_t>(10 * digit_code(d[0]) + digit_code(d[1]));
  return true;
}
