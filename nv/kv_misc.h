// Digit and group codes of the handset's identity numbers, and two small
// number helpers.
//
// A group of three decimal digits travels as a 10-bit code: each digit is
// mapped to 1..10 (the digit 0 counts as 10) and the code is
// 100*D1 + 10*D2 + D3 - 111, so "123" is 12 and "310" is 209. The seventh digit
// of a telephone number travels as a 4-bit code, 1..9 for the digits 1..9 and
// 10 for the digit 0.
//
// MIN2 (the area code) is one group code; MIN1 holds the exchange group in bits
// 23..14, the thousands digit code in bits 13..10 and the last group in bits
// 9..0. MCC is a group code; MNC is the two-digit variant 10*D1 + D2 - 11.
//
// All functions are pure. Conversions to text return false, and leave nothing
// usable, when their input is out of range; parsers return false and leave
// their output untouched when the text does not hold exactly the digits needed.
#pragma once

#include <cstdint>

// 4-bit thousands code -> digit; 255 marks an invalid code.
inline constexpr uint16_t bcd_to_binary[16] = {255, 1, 2, 3,   4,   5,   6,   7,
                                               8,   9, 0, 255, 255, 255, 255, 255};
// digit -> 4-bit thousands code.
inline constexpr uint16_t binary_to_bcd[10] = {10, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Writes value in decimal, right-aligned, into buf[0..count-1]; positions left
// of the most significant digit get fill. 0 writes the single digit 0; a value
// with more digits than count keeps its last count digits. No NUL is written;
// count <= 0 writes nothing.
void word_to_dec(uint16_t value, char* buf, int16_t count, char fill);

// dividend / divisor as two 16-bit long-division steps; the remainder goes to
// remainder. The divisor must not be 0.
uint32_t div4x2(uint32_t dividend, uint16_t divisor, uint16_t& remainder);

// Group code of the three digit characters at digits ('0'..'9').
uint16_t eia_553_encode(const char* digits);
// Writes the three digits of a group code 0..999 (no NUL); returns out + 3.
char* eia_553_decode(uint16_t code, char* out);

// "555-0123" and NUL into out[9].
bool min1_to_str(uint32_t min1, char* out);
// "(123)" and NUL into out[6].
bool min2_to_str(uint16_t min2, char* out);
// "(123) 555-0123" and NUL into out[15]; out is untouched when refused.
bool min_to_str(uint32_t min1, uint16_t min2, char* out);
// Three digits and NUL into out[4]; MCC 0 is accepted (digits 111).
bool mcc_to_str(uint16_t mcc, char* out);
// Two digits and NUL into out[3]; only the low 8 bits of mnc count.
bool mnc_to_str(uint16_t mnc, char* out);

// The parsers keep the digits of a NUL-terminated text in order and skip every
// other character ("555-0123", "(123)"); exactly 7, 3 or 2 digits are needed.
bool str_to_min1(const char* text, uint32_t* min1);
bool str_to_min2(const char* text, uint16_t* min2);
bool str_to_mnc(const char* text, uint8_t* mnc);
