/*
 * Builds the two help lists, one entry per catalogue row in table order, and can write them to
 * files. The text for an item comes from shared tables: the index limits for reads, and the item's
 * write row for writes. add_item then lays out name and text in two columns. Nothing is kept
 * between calls, so the functions can be used in any order.
 */
#include "nv/nv_help.h"

#include <cstdio>
#include <string>

#include "nv/nv_items.h"
#include "nv/nv_w.h"
#include "nv/nv_w_rows.h"

namespace {

constexpr size_t help_cols = 74;
constexpr size_t name_cols = 25;
// Indexed by model number, so the order must match the lines of model_limits.
constexpr const char* model_names[] = {"mobile", "portable", "cedar1", "cedar2", "rowan", "larch"};

// Takes a count, not a maximum: 103 gives "0..102". A limit of 0 is shown as "0" too, which also
// keeps limit - 1 from wrapping.
std::string range(uint32_t limit) {
  if (limit <= 1) return "0";
  return "0.." + std::to_string(limit - 1);
}

// One item: its name, then the text, wrapped at the help width with the
// continuation lines indented to the text column.
void add_item(std::vector<std::string>& lines, const char* name, const std::string& text) {
  std::string line = name;
  if (text.empty()) {
    lines.push_back(line);
    return;
  }
  // A name of 25 characters or more still gets one blank, so name and text never run together.
  line.resize(name_cols > line.size() ? name_cols : line.size() + 1, ' ');
  size_t pos = 0;
  while (pos < text.size()) {
    size_t room = help_cols - line.size();
    size_t n = text.size() - pos;
    if (n > room) {
      // With 49 columns free, the search starts at the character just after them, so a word ending
      // exactly at column 74 stays whole. If there is no blank past pos, the text is cut at the
      // full width, which also keeps n above 0 and the loop moving.
      size_t cut = text.rfind(' ', pos + room);
      n = cut != std::string::npos && cut > pos ? cut - pos : room;
    }
    line += text.substr(pos, n);
    lines.push_back(line);
    pos += n;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    line.assign(name_cols, ' ');
  }
}

// The limit function is a parameter, so reads and writes share one format: for speed dial on
// cedar2 the read list shows 0..20 and the write list 0.
std::string per_model(uint32_t (*limit)(nv_index, uint16_t), nv_index index) {
  std::string s;
  for (uint16_t m = 0; m < 6; ++m) {
    if (!s.empty()) s += ", ";
    s += model_names[m];
    s += ' ';
    s += range(limit(index, m));
  }
  return s;
}

std::string read_modifier(const nv_item_type& item) {
  switch (item.index) {
    case nv_index::none:
      return "";
    case nv_index::nam:
      return "NAM (0..3)";
    case nv_index::dial:
      return "location (" + per_model(nv_index_read_limit, item.index) + ")";
    case nv_index::stack:
      return "location (" + per_model(nv_index_read_limit, item.index) + ")";
    // The remaining index kinds have limits that do not vary by model, so model 0 serves for them.
    default:
      return "location (" + range(nv_index_read_limit(item.index, 0)) + ")";
  }
}

std::string field_text(const wr_field& f) {
  // Field maxima are inclusive, so unlike in range nothing is subtracted; the largest 32-bit value
  // marks a field shown without bounds.
  if (f.max == 0xFFFFFFFF) return "number";
  return "0.." + std::to_string(f.max);
}

std::string join(const char* const* names, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i ? "|" : "") + std::string(names[i]);
  return s;
}

}  // namespace

// Returns an empty string for an unknown code, an absent write row or a refused item, which the
// write list turns into "(cannot be written)". ACCOLC gives "{NAM 0..3, 0..15, 0..15}".
std::string nv_write_params(uint16_t code) {
  const nv_item_type* item = nv_item_by_code(code);
  const wr_row* row = nv_write_row(code);
  if (item == nullptr || row == nullptr || row->kind == wk::refused) return "";
  std::string p = item->index == nv_index::nam ? "NAM 0..3, " : "";
  const std::string file = "\"data file\"";
  switch (row->kind) {
    case wk::refused:
      break;
    case wk::fields:
      for (size_t i = 0; i < row->nfields; ++i) p += (i ? ", " : "") + field_text(row->fields[i]);
      break;
    case wk::low16:
      p += "number (16 bits)";
      break;
    case wk::nam_only:
      p += "NAM 0..3";
      break;
    case wk::backlight:
      p += "0..10 or 255";
      break;
    case wk::kv_addr:
      p += "1..254";
      break;
    case wk::mute_ini:
      p += "number";
      break;
    case wk::word_flags:
      // A text beginning with O is paired with OFF, any other with FALSE.
      for (size_t i = 0; i < row->count; ++i)
        p += (i ? ", " : "") + std::string(row->text) + (row->text[0] == 'O' ? "|OFF" : "|FALSE");
      break;
    case wk::num_or_t:
      p += "number or T|F";
      break;
    case wk::num_or_file:
      p += "number or " + file;
      break;
    case wk::name_text:
      p += "\"name\"";
      break;
    case wk::digits:
      p += "\"" + std::to_string(row->count) +
           (row->file_kind ? " letters or digits\"" : " digits\"");
      break;
    case wk::io_mode:
      p += join(kv_io_mode_names, 5);
      break;
    case wk::file_table:
      p += file + " of " + std::to_string(row->count) +
           (row->file_kind == nv_file_s8 ? " signed bytes" : " bytes");
      break;
    case wk::min_max:
      p += row->count == 2 ? "min, max" : "8 numbers";
      p += ", or " + file;
      break;
    case wk::min1:
      p += "\"MIN1\" or number, \"MIN1\" or number";
      break;
    case wk::min2:
      p += "\"MIN2\" or number, \"MIN2\" or number";
      break;
    case wk::mcc:
      p += "\"3 digits\" or number";
      break;
    case wk::mnc:
      p += "\"2 digits\" or number";
      break;
    case wk::pref:
      if (code == 10)
        p += join(pref_mode, 4);
      else if (code == 19)
        p += join(analog_reg, 3);
      else
        p += join(pref_serv, 6) + "|SID ONLY";
      break;
    case wk::sid_nid:
      p += "MIN 1, then four pairs: SID 0..32767, NID";
      break;
    case wk::speed_dial:
      p += "location (" + per_model(nv_index_write_limit, nv_index::dial) +
           "), status (rowan only), \"number\", \"name\"";
      break;
    case wk::stack:
      p += "location 0..9, status, time stamp (rowan only), \"number\", \"name\"";
      break;
    case wk::page_msg:
      p += "location 0..19, time stamp, TRUE|FALSE (new), \"message\"";
      break;
    case wk::err_log:
      p += "location 0..19, count, \"file\", line, T|F (fatal)";
      break;
  }
  return "{" + p + "}";
}

std::vector<std::string> nv_help_read_lines() {
  std::vector<std::string> lines;
  for (size_t i = 0; i < nv_item_count; ++i)
    add_item(lines, nv_items[i].name, read_modifier(nv_items[i]));
  return lines;
}

std::vector<std::string> nv_help_write_lines() {
  std::vector<std::string> lines;
  for (size_t i = 0; i < nv_item_count; ++i) {
    std::string p = nv_write_params(nv_items[i].code);
    add_item(lines, nv_items[i].name, p.empty() ? "(cannot be written)" : p);
  }
  return lines;
}

// Both lists are built before a file is opened. The first failure ends the work, so nvread.hlp may
// already be written when false is returned.
bool nv_help_write_files(const std::string& dir) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } files[] = {{"nvread.hlp", nv_help_read_lines()}, {"nvwrite.hlp", nv_help_write_lines()}};
  for (const auto& f : files) {
    std::string path = dir + "/" + f.name;
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return false;
    for (const auto& l : f.lines) std::fprintf(out, "%s\n", l.c_str());
    // Closing flushes the buffered lines, so a full disk may show up only here.
    if (std::fclose(out) != 0) return false;
  }
  return true;
}
