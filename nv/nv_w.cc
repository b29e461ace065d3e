#include "nv/nv_w.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "nv/kv_misc.h"
#include "nv/nv_items.h"
#include "nv/nv_w_rows.h"

namespace {

constexpr const char* wrong_type = "Wrong parameter type.";
constexpr const char* out_of_range = "Parameter out of range.";

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Builds one request: takes the parameters in order and writes the item data.
class writer {
 public:
  writer(uint8_t* data, const nv_arg* args, size_t nargs, uint16_t model, nv_out& out)
      : d_(data), args_(args), nargs_(nargs), model_(model), out_(out) {}
  bool build(const nv_item_type& item, const wr_row& row);

 private:
  const nv_arg* next() { return pos_ < nargs_ ? &args_[pos_++] : nullptr; }
  bool warn(const char* msg) {
    out_.warning(msg, nullptr);
    return false;
  }
  bool error(const char* msg) {
    out_.error(msg);
    return false;
  }
  void put(size_t off, size_t width, uint32_t v) {
    for (size_t i = 0; i < width && off + i < nv_data_len; ++i) d_[off + i] = uint8_t(v >> (8 * i));
  }

  bool number(uint32_t& v);
  bool text(const char*& t, bool checked);
  bool nam();
  bool fields(const wr_row& row);
  bool word_flags(const wr_row& row, size_t off);
  bool name_text(size_t off, size_t len, bool checked);
  bool digits(const wr_row& row, size_t off);
  bool from_file(const char* name, size_t count, size_t off, int kind) {
    return vals_from_file(name, count, d_ + off, nv_data_len - off, kind, out_);
  }
  bool min_max(const wr_row& row);
  bool identity(wk kind);
  bool pref(uint16_t code, const wr_row& row);
  bool sid_nid();
  bool dial(const nv_dial_layout& lay, uint32_t limit, size_t params);
  bool page_msg();
  bool err_log();

  uint8_t* d_;
  const nv_arg* args_;
  size_t nargs_;
  size_t pos_ = 0;
  uint16_t model_;
  nv_out& out_;
  char num_text_[12];  // a number given where a text is read, as its digits
};

// A number parameter; a text is the wrong type.
bool writer::number(uint32_t& v) {
  const nv_arg* a = next();
  if (a == nullptr) return false;
  if (a->is_text) return warn(wrong_type);
  v = a->num;
  return true;
}

// A text parameter. Where the kind is not checked, a number is taken as its
// decimal digits.
bool writer::text(const char*& t, bool checked) {
  const nv_arg* a = next();
  if (a == nullptr) return false;
  if (a->is_text) {
    t = a->text ? a->text : "";
    return true;
  }
  if (checked) return warn(wrong_type);
  std::snprintf(num_text_, sizeof num_text_, "%u", static_cast<unsigned>(a->num));
  t = num_text_;
  return true;
}

bool writer::nam() {
  uint32_t v;
  if (!number(v)) return false;
  if (uint8_t(v) > 3) return warn("Specified NAM out of range.");
  d_[0] = uint8_t(v);
  return true;
}

bool writer::fields(const wr_row& row) {
  for (size_t i = 0; i < row.nfields; ++i) {
    const wr_field& f = row.fields[i];
    uint32_t v;
    if (!number(v)) return false;
    if (v > f.max) return warn(f.msg);
    put(f.off, f.width, v);
  }
  return true;
}

bool writer::word_flags(const wr_row& row, size_t off) {
  for (size_t i = 0; i < row.count; ++i) {
    const char* t;
    if (!text(t, true)) return false;
    d_[off + i] = same_text(t, row.text) ? 1 : 0;
  }
  return true;
}

bool writer::name_text(size_t off, size_t len, bool checked) {
  const char* t;
  if (!text(t, checked)) return false;
  std::memset(d_ + off, ' ', len);
  std::memcpy(d_ + off, t, strnlen(t, len));
  return true;
}

bool writer::digits(const wr_row& row, size_t off) {
  const char* t;
  if (!text(t, row.checked)) return false;
  std::string s(t);
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (s.size() != row.count) return error(row.text);
  for (char c : s) {
    bool ok = row.file_kind ? std::isalnum(static_cast<unsigned char>(c))
                            : std::isdigit(static_cast<unsigned char>(c));
    if (!ok) return error(row.text2);
  }
  std::memcpy(d_ + off, s.data(), s.size());
  return true;
}

bool writer::min_max(const wr_row& row) {
  if (nargs_ == 1 && args_[0].is_text) return from_file(args_[0].text, row.count, 0, nv_file_u8);
  if (nargs_ != row.count) return error(row.text);
  for (size_t i = 0; i < row.count; ++i) {
    if (args_[i].is_text) return error(row.text);
    d_[i] = uint8_t(args_[i].num);
  }
  return true;
}

// MIN1, MIN2, MCC and MNC: numbers as they are, or texts through the encodings.
bool writer::identity(wk kind) {
  size_t count = kind == wk::min1 || kind == wk::min2 ? 2 : 1;
  bool ok = true;
  for (size_t i = 0; i < count; ++i) {
    const nv_arg* a = next();
    if (a == nullptr) return false;
    const char* t = a->is_text && a->text ? a->text : "";
    switch (kind) {
      case wk::min1: {
        uint32_t v = a->num;
        if (a->is_text && !str_to_min1(t, &v)) {
          ok = error("Invalid min1 number");
          break;
        }
        put(1 + 4 * i, 4, v);
        break;
      }
      case wk::min2: {
        uint16_t v = uint16_t(a->num);
        if (a->is_text && !str_to_min2(t, &v)) {
          ok = error("Invalid min2 number");
          break;
        }
        put(1 + 2 * i, 2, v);
        break;
      }
      case wk::mcc: {
        uint16_t v = uint16_t(a->num);
        if (a->is_text && !str_to_min2(t, &v)) return error("Invalid mcc");
        put(1, 2, v);
        break;
      }
      default: {
        uint8_t v = uint8_t(a->num);
        if (a->is_text && !str_to_mnc(t, &v)) return error("Invalid mnc");
        d_[1] = v;
        break;
      }
    }
  }
  return ok;
}

bool writer::pref(uint16_t code, const wr_row& row) {
  const char* t;
  if (!text(t, false)) return false;
  const char* const* table = code == 10 ? pref_mode : code == 19 ? analog_reg : pref_serv;
  size_t n = code == 10 ? 4 : code == 19 ? 3 : 6;
  for (size_t i = 0; i < n; ++i) {
    if (same_text(t, table[i])) {
      put(1, 2, uint32_t(i));
      return true;
    }
  }
  // "SID ONLY" is the older name of the standard choice.
  if ((code == 11 || code == 12) && same_text(t, "SID ONLY")) {
    put(1, 2, 5);
    return true;
  }
  return warn(row.text);
}

bool writer::sid_nid() {
  uint32_t min;
  if (!number(min)) return false;
  if (uint8_t(min) == 0) return warn("Don't need to program SID_NIDs for analog MIN");
  if (uint8_t(min) > 1) return warn("Specified MIN out of range");
  uint32_t sids[4], nids[4];
  for (size_t p = 0; p < 4; ++p) {
    if (!number(sids[p])) return false;
    if (sids[p] > 32767) return warn("Specified SID out of range (15 bit value).");
    if (!number(nids[p])) return false;
  }
  int parity = -1;
  for (uint32_t s : sids) {
    if (s == 0) continue;
    if (parity < 0) parity = int(s & 1);
    if (int(s & 1) != parity) return warn("Non-zero SIDs must be all even or all odd");
  }
  for (size_t p = 0; p < 4; ++p) {
    put(1 + 4 * p, 2, sids[p]);
    put(17 + 4 * p, 2, sids[p]);
    put(3 + 4 * p, 2, nids[p]);
    put(19 + 4 * p, 2, nids[p]);
  }
  return true;
}

// Speed-dial and call-stack entries.
bool writer::dial(const nv_dial_layout& lay, uint32_t limit, size_t params) {
  if (nargs_ != params) return error("Wrong number of arguments");
  uint32_t v;
  if (!number(v)) return false;
  if (uint8_t(v) >= limit) return warn(out_of_range);
  d_[0] = uint8_t(v);
  if (lay.status) {
    if (!number(v)) return false;
    if (uint8_t(v) >= limit) return warn(out_of_range);
    d_[lay.status] = uint8_t(v);
  }
  if (lay.stamp) {
    if (!number(v)) return false;
    put(lay.stamp, 4, v);
  }
  const char* t;
  if (!text(t, false)) return false;
  size_t n = strnlen(t, nv_number_max);
  for (size_t i = 0; i < n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i])) && t[i] != '#' && t[i] != '*' &&
        t[i] != '-')
      return false;
  d_[lay.num_len] = uint8_t(n);
  std::memcpy(d_ + lay.number, t, n);
  if (!text(t, false)) return false;
  if (*t == '\0') {
    d_[lay.name] = 0;
  } else {
    std::memset(d_ + lay.name, ' ', lay.name_len);
    std::memcpy(d_ + lay.name, t, strnlen(t, lay.name_len));
  }
  return true;
}

bool writer::page_msg() {
  uint32_t v;
  if (!number(v)) return false;
  if (v > 19) return warn(out_of_range);
  d_[0] = uint8_t(v);
  if (!number(v)) return false;
  put(1, 4, v);
  const char* t;
  if (!text(t, true)) return false;
  d_[5] = same_text(t, "TRUE") ? 1 : 0;
  if (!text(t, false)) return false;
  size_t n = strnlen(t, nv_page_write_max);
  d_[6] = uint8_t(n);
  std::memcpy(d_ + nv_page_text_off, t, n);
  return true;
}

bool writer::err_log() {
  uint32_t v;
  if (!number(v)) return false;
  if (v > 19) return warn(out_of_range);
  d_[0] = uint8_t(v);
  if (!number(v)) return false;
  d_[1] = uint8_t(v);
  const char* t;
  if (!text(t, false)) return false;
  // The name field holds the first four characters; the rest of it is cleared
  // so that the name reads back as written.
  std::memset(d_ + 2, 0, 8);
  std::memcpy(d_ + 2, t, strnlen(t, 4));
  if (!number(v)) return false;
  put(10, 2, v);
  if (!text(t, true)) return false;
  d_[12] = same_text(t, "T") ? 1 : 0;
  return true;
}

bool writer::build(const nv_item_type& item, const wr_row& row) {
  if (item.index == nv_index::nam && !nam()) return false;
  switch (row.kind) {
    case wk::refused:
      return false;
    case wk::fields:
      return fields(row);
    case wk::low16: {
      uint32_t v;
      if (!number(v)) return false;
      put(0, 4, v & 0xFFFF);
      return true;
    }
    case wk::nam_only:
      return nam();
    case wk::backlight: {
      uint32_t v;
      if (!number(v)) return false;
      if (v > 10 && v != 255) return warn(wrong_type);
      d_[0] = uint8_t(v);
      return true;
    }
    case wk::kv_addr: {
      uint32_t v;
      if (!number(v)) return false;
      if (v < 1 || v > 254) return warn(wrong_type);
      d_[0] = uint8_t(v);
      return true;
    }
    case wk::mute_ini: {
      const nv_arg* a = next();
      if (a == nullptr) return false;
      if (a->is_text) return error("Invalid argument type");
      d_[0] = uint8_t(a->num);
      return true;
    }
    case wk::word_flags:
      return word_flags(row, item.offset);
    case wk::num_or_t: {
      const nv_arg* a = next();
      if (a == nullptr) return false;
      d_[0] = a->is_text ? (same_text(a->text ? a->text : "", "T") ? 1 : 0) : uint8_t(a->num);
      return true;
    }
    case wk::num_or_file: {
      const nv_arg* a = next();
      if (a == nullptr) return false;
      if (a->is_text) return from_file(a->text ? a->text : "", 1, 0, row.file_kind);
      put(0, row.file_kind == nv_file_u16 ? 2 : 1, a->num);
      return true;
    }
    case wk::name_text:
      // The banner takes only a text; a NAM name may be given as a number.
      return name_text(item.offset, nv_limits(model_).name_len, item.index != nv_index::nam);
    case wk::digits:
      return digits(row, item.offset);
    case wk::io_mode: {
      const char* t;
      if (!text(t, true)) return false;
      for (size_t i = 0; i < 5; ++i) {
        if (same_text(t, kv_io_mode_names[i])) {
          d_[0] = uint8_t(i);
          return true;
        }
      }
      std::string msg = "Invalid KV IO Mode. Choose from: ";
      for (const char* name : kv_io_mode_names) msg.append(name).append(" ");
      return error(msg.c_str());
    }
    case wk::file_table: {
      const char* t;
      if (!text(t, true)) return false;
      return from_file(t, row.count, 0, row.file_kind);
    }
    case wk::min_max:
      return min_max(row);
    case wk::min1:
    case wk::min2:
    case wk::mcc:
    case wk::mnc:
      return identity(row.kind);
    case wk::pref:
      return pref(item.code, row);
    case wk::sid_nid:
      return sid_nid();
    case wk::speed_dial:
      return dial(nv_speed_dial_layout(model_), nv_index_write_limit(nv_index::dial, model_),
                  model_ == nv_model_rowan ? 4 : 3);
    case wk::stack:
      return dial(nv_stack_layout(model_), nv_index_write_limit(nv_index::stack, model_),
                  model_ == nv_model_rowan ? 5 : 3);
    case wk::page_msg:
      return page_msg();
    case wk::err_log:
      return err_log();
  }
  return false;
}

}  // namespace

bool nv_write_build(uint8_t* req, uint16_t code, const nv_arg* args, size_t nargs, uint16_t model,
                    nv_out& out) {
  const nv_item_type* item = nv_item_by_code(code);
  const wr_row* row = nv_write_row(code);
  if (item == nullptr || row == nullptr) return false;
  return writer(req + nv_data_off, args, nargs, model, out).build(*item, *row);
}
