#include "analyzer/kv_cell.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "screen/kv_note.h"

cell_name_type pn[kCellMaxEntries + 1];
uint16_t pn_last = 0;

namespace {

struct cell_colour_type {
  const char* code;
  uint16_t colour;
};

constexpr cell_colour_type kColours[] = {
    {"BRO", 6},  {"GRA", 7},  {"BLU", 9},  {"GRE", 10}, {"CYA", 11},
    {"RED", 12}, {"PIN", 13}, {"YEL", 14}, {"WHI", 15},
};

constexpr cell_name_type kCatchAll = {"Othr", -1, 15};

// Longest line kept; the rest of a longer line is dropped, not read as a line.
constexpr size_t kLineChars = 256;

// Reads one line into buf (NUL-terminated, newline dropped); false at end of file.
bool read_line(FILE* file, char (&buf)[kLineChars + 1]) {
  size_t n = 0;
  int c = std::getc(file);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(file)) {
    if (n < kLineChars) buf[n++] = static_cast<char>(c);
  }
  buf[n] = '\0';
  return true;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The next blank-separated word of *p: its start, its length in len.
const char* next_word(const char*& p, size_t& len) {
  while (*p != '\0' && is_space(*p)) ++p;
  const char* start = p;
  while (*p != '\0' && !is_space(*p)) ++p;
  len = static_cast<size_t>(p - start);
  return start;
}

// A whole word as a PN offset 0..511 or -1.
bool parse_pn(const char* word, size_t len, int16_t& out) {
  bool negative = len > 0 && word[0] == '-';
  size_t i = negative ? 1 : 0;
  if (i == len || len - i > 6) return false;  // a longer number is out of range anyway
  int value = 0;
  for (; i < len; ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    value = value * 10 + (word[i] - '0');
  }
  if (negative) value = -value;
  if (value < -1 || value > 511) return false;
  out = static_cast<int16_t>(value);
  return true;
}

uint16_t colour_of(const char* word, size_t len) {
  char code[4] = {};
  for (size_t i = 0; i < 3 && i < len; ++i) {
    code[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
  }
  for (const cell_colour_type& c : kColours) {
    if (std::strcmp(c.code, code) == 0) return c.colour;
  }
  return 0;
}

// One line as an entry; false for comments, empty lines and lines without a
// name and a PN.
bool parse_entry(const char* line, cell_name_type& entry) {
  const char* p = line;
  size_t len = 0;
  const char* name = next_word(p, len);
  if (len == 0 || line[0] == ';') return false;
  std::memset(entry.name, ' ', 4);
  std::memcpy(entry.name, name, len < 4 ? len : 4);
  entry.name[4] = '\0';
  const char* number = next_word(p, len);
  if (!parse_pn(number, len, entry.pn)) return false;
  const char* colour = next_word(p, len);
  entry.colour = colour_of(colour, len);
  return true;
}

}  // namespace

void kv_cell_load(const char* path) {
  std::memset(pn, 0, sizeof pn);
  pn_last = 0;
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    note_startup("Can't open the kv_cell.nam file...");
    return;
  }
  char line[kLineChars + 1];
  while (pn_last < kCellMaxEntries && read_line(file, line)) {
    if (parse_entry(line, pn[pn_last])) ++pn_last;
  }
  std::fclose(file);
  if (pn_last == 0 || pn[pn_last - 1].pn != -1) pn[pn_last] = kCatchAll;
}

void kv_cell_func() { kv_cell_load("kv_cell.nam"); }

const cell_name_type* kv_cell_find(int pn_offset) {
  for (uint16_t i = 0; i < pn_last; ++i) {
    if (pn[i].pn == pn_offset) return &pn[i];
  }
  return nullptr;
}

const cell_name_type& kv_cell_catch_all() {
  // The file's own catch-all entry, when it ends with one, serves.
  if (pn_last > 0 && pn[pn_last - 1].pn == -1) return pn[pn_last - 1];
  return pn[pn_last];
}

const cell_name_type& kv_cell_lookup(int pn_offset) {
  const cell_name_type* found = kv_cell_find(pn_offset);
  return found != nullptr ? *found : kv_cell_catch_all();
}
