// Helpers for writing the screen tables.
#pragma once

#include <cstddef>

#include "screen/kv_scr.h"

namespace field_util {

// A compile-time text of n characters: first, middle repeated, last.
template <size_t N>
struct ctext {
  // Zero-initialised with one extra element, so the text stays terminated although run writes only
  // the first N.
  char s[N + 1]{};
};

// Fills everything with the middle character, then overwrites the ends: run<4>('a', '-', 'b')
// gives "a--b". With N = 1 only the first character remains, and with N = 0 the text is empty.
template <size_t N>
constexpr ctext<N> run(unsigned char first, unsigned char mid, unsigned char last) {
  ctext<N> r;
  for (size_t i = 0; i < N; ++i) r.s[i] = static_cast<char>(mid);
  if (N > 0) r.s[0] = static_cast<char>(first);
  if (N > 1) r.s[N - 1] = static_cast<char>(last);
  return r;
}

template <size_t N>
constexpr ctext<N> fill(unsigned char c) {
  return run<N>(c, c, c);
}

// Stores the label pointer and the data value as given, so whatever they point to must outlive the
// field. Members without a parameter stay zero.
inline scr_field_type field(uint8_t scrn, uint8_t lcol, uint8_t lrow, uint8_t lattr,
                            const char* label, uint8_t vcol, uint8_t vrow, uint8_t vattr,
                            uint16_t type, uintptr_t data, scr_action action = nullptr,
                            uint16_t owner = 0, uint8_t flags = 0) {
  scr_field_type f{};
  f.scrn = scrn;
  f.lcol = lcol;
  f.lrow = lrow;
  f.lattr = lattr;
  f.label = label;
  f.vcol = vcol;
  f.vrow = vrow;
  f.vattr = vattr;
  f.type = type;
  f.data = data;
  f.action = action;
  f.owner = owner;
  f.flags = flags;
  return f;
}

// A field without a label.
inline scr_field_type value(uint8_t scrn, uint8_t vcol, uint8_t vrow, uint8_t vattr, uint16_t type,
                            uintptr_t data) {
  return field(scrn, 0, 0, 0, nullptr, vcol, vrow, vattr, type, data);
}

}  // namespace field_util
