// Calibration tables from data files: text lines of numbers separated by
// blanks or commas; a line starting with ';' is a comment. The format is
// described in docs/nv_data_files.md.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/le_bytes.h"
#include "nv/nv_w.h"

namespace {

constexpr size_t line_max = 99;  // characters of a line, without its line feed

bool is_sep(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }

// Checks one value by kind; a hex-written signed byte may be 128..255, taken
// as -128..-1.
bool value_fits(long v, int kind, bool hex_text) {
  switch (kind) {
    case nv_file_u8:
      return v >= 0 && v <= 255;
    case nv_file_s8:
      return v >= -128 && v <= (hex_text ? 255 : 127);
    case nv_file_u16:
      return v >= 0 && v <= 65535;
  }
  return false;
}

}  // namespace

int arg_read(std::FILE* file, size_t count, uint8_t* dest, int kind) {
  size_t taken = 0;
  char line[line_max + 2];
  while (taken < count) {
    if (std::fgets(line, sizeof line, file) == nullptr) return 1;
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') {
      line[--len] = '\0';
    } else if (!std::feof(file)) {
      // A line too long for the buffer would be split inside a number: the
      // file is not a data file.
      return 1;
    }
    if (line[0] == ';') continue;
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    while (*p != '\0' && taken < count) {
      char* end = nullptr;
      errno = 0;
      long v = std::strtol(p, &end, 0);
      // Anything that is not a number (a binary file, a stray word) is a range
      // error rather than a silent zero in the table.
      if (end == p || errno == ERANGE) return 2;
      // A token is one number: "1-2" is not 1 and -2.
      if (*end != '\0' && !is_sep(*end)) return 2;
      std::string text(p, size_t(end - p));
      bool hex_text = text.find("0x") != std::string::npos || text.find("0X") != std::string::npos;
      if (!value_fits(v, kind, hex_text)) return 2;
      if (kind == nv_file_u16) {
        le_put16(dest + 2 * taken, uint16_t(v));
      } else {
        dest[taken] = uint8_t(v);
      }
      ++taken;
      p = end;
      while (is_sep(*p)) ++p;
    }
  }
  return 0;
}

void bad_file_rpt(const char* name, int error, nv_out& out) {
  std::string first = "Error in data file: ";
  first.append(name, strnlen(name, 12));
  out.error(first.c_str());
  out.error(error == 1 ? "File access error" : "Data range error");
}

bool vals_from_file(const char* name, size_t count, uint8_t* dest, size_t dest_len, int kind,
                    nv_out& out) {
  size_t width = kind == nv_file_u16 ? 2 : 1;
  if (count * width > dest_len) {
    bad_file_rpt(name, 2, out);
    return false;
  }
  std::FILE* f = std::fopen(name, "r");
  if (f == nullptr) {
    bad_file_rpt(name, 1, out);
    return false;
  }
  int err = arg_read(f, count, dest, kind);
  if (err == 0 && std::ferror(f)) err = 1;
  std::fclose(f);
  if (err != 0) {
    bad_file_rpt(name, err, out);
    return false;
  }
  return true;
}
