#include "nv/kv_qw.h"

#include <cstring>

uint64_t qw_value(const qword& q) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | q.b[i];
  return v;
}

qword qw_make(uint64_t value) {
  qword q;
  for (auto& byte : q.b) {
    byte = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return q;
}

qword qw_from_bytes(const uint8_t* bytes) {
  qword q;
  std::memcpy(q.b, bytes, sizeof q.b);
  return q;
}

void qw_to_bytes(const qword& q, uint8_t* bytes) { std::memcpy(bytes, q.b, sizeof q.b); }

void qw_set(qword& q, uint32_t hi, uint32_t lo) {
  q = qw_make((static_cast<uint64_t>(hi) << 32) | lo);
}

uint32_t qw_hi(const qword& q) { return static_cast<uint32_t>(qw_value(q) >> 32); }
uint32_t qw_lo(const qword& q) { return static_cast<uint32_t>(qw_value(q)); }

void qw_equ(qword& dst, const qword& src) { std::memmove(dst.b, src.b, sizeof dst.b); }

void qw_inc(qword& q, uint32_t addend) { q = qw_make(qw_value(q) + addend); }
void qw_dec(qword& q, uint32_t subtrahend) { q = qw_make(qw_value(q) - subtrahend); }

void qw_add(qword& dst, const qword& a, const qword& b) {
  dst = qw_make(qw_value(a) + qw_value(b));
}

void qw_sub(qword& dst, const qword& a, const qword& b) {
  dst = qw_make(qw_value(a) - qw_value(b));
}

void qw_mul(qword& dst, const qword& a, uint32_t multiplier) {
  dst = qw_make(qw_value(a) * multiplier);
}

uint16_t qw_div(qword& dst, const qword& a, uint16_t divisor) {
  uint64_t v = qw_value(a);
  uint16_t remainder = static_cast<uint16_t>(v % divisor);
  dst = qw_make(v / divisor);
  return remainder;
}

int qw_cmp(const qword& a, const qword& b) {
  uint64_t x = qw_value(a);
  uint64_t y = qw_value(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}
