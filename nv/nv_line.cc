#include "nv/nv_line.h"

#include <cstdio>

nv_line& nv_line::add(std::string_view text) {
  if (text_.size() < max_cols) text_.append(text.substr(0, max_cols - text_.size()));
  return *this;
}

nv_line& nv_line::add_field(const uint8_t* bytes, size_t n) {
  size_t len = 0;
  while (len < n && bytes[len] != 0) ++len;
  return add(std::string_view(reinterpret_cast<const char*>(bytes), len));
}

nv_line& nv_line::pad_to(size_t col) {
  if (col > max_cols) col = max_cols;
  if (text_.size() < col) text_.append(col - text_.size(), ' ');
  return *this;
}

nv_line& nv_line::hex(uint32_t value, int digits) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(value));
  return add(buf);
}

nv_line& nv_line::dec(uint32_t value, int width, char fill) {
  char buf[16];
  if (fill == '0')
    std::snprintf(buf, sizeof buf, "%0*u", width, static_cast<unsigned>(value));
  else
    std::snprintf(buf, sizeof buf, "%*u", width, static_cast<unsigned>(value));
  return add(buf);
}

nv_line& nv_line::sdec(int32_t value) {
  // A signed, blank-filled number of width 4 takes three columns: the sign
  // (a blank for positive numbers) stands right before the digits, and a
  // number of three digits grows to four columns.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%u", value < 0 ? '-' : ' ',
                static_cast<unsigned>(value < 0 ? -int64_t(value) : value));
  std::string_view s(buf);
  if (s.size() < 3) pad_to(text_.size() + 3 - s.size());
  return add(s);
}
