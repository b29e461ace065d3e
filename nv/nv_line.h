// The line being composed for the script window: at most 74 characters; any
// text beyond column 74 is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class nv_line {
 public:
  static constexpr size_t max_cols = 74;

  nv_line& add(std::string_view text);
  // Text bytes of a field, up to `n` of them, ending early at a NUL.
  nv_line& add_field(const uint8_t* bytes, size_t n);
  nv_line& pad_to(size_t col);                               // blanks up to column `col`
  nv_line& hex(uint32_t value, int digits);                  // zero-filled, upper case
  nv_line& dec(uint32_t value, int width, char fill = ' ');  // right-aligned
  nv_line& sdec(int32_t value);  // signed, as a 4-wide signed blank-filled number
  size_t size() const { return text_.size(); }
  const char* c_str() const { return text_.c_str(); }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};
