// qword: an unsigned 64-bit value held as eight bytes, least significant first
// (four 16-bit words low word first; the low 32-bit half, then the high half).
// That is how the handset sends such values in packets, so a packet field can
// be copied in or out with qw_from_bytes / qw_to_bytes, or viewed in place:
// the record has no alignment needs.
//
// All arithmetic is unsigned and modulo 2^64; a destination may be the same
// object as an operand.
#pragma once

#include <cstdint>

struct qword {
  uint8_t b[8];
};
static_assert(sizeof(qword) == 8 && alignof(qword) == 1);

// q = hi * 2^32 + lo.
void qw_set(qword& q, uint32_t hi, uint32_t lo);
uint32_t qw_hi(const qword& q);
uint32_t qw_lo(const qword& q);
void qw_equ(qword& dst, const qword& src);
void qw_inc(qword& q, uint32_t addend);
void qw_dec(qword& q, uint32_t subtrahend);
void qw_add(qword& dst, const qword& a, const qword& b);
void qw_sub(qword& dst, const qword& a, const qword& b);
void qw_mul(qword& dst, const qword& a, uint32_t multiplier);
// dst = a / divisor (truncated); returns the remainder. The divisor must not be 0.
uint16_t qw_div(qword& dst, const qword& a, uint16_t divisor);
// 1 when a > b, -1 when a < b, 0 when equal.
int qw_cmp(const qword& a, const qword& b);

// The value as a native integer, and back.
uint64_t qw_value(const qword& q);
qword qw_make(uint64_t value);
// Eight bytes, least significant first, as in packets.
qword qw_from_bytes(const uint8_t* bytes);
void qw_to_bytes(const qword& q, uint8_t* bytes);
