#include "nv/nv_r.h"

#include <cstring>
#include <string>

#include "core/le_bytes.h"
#include "nv/kv_misc.h"
#include "nv/nv_items.h"
#include "nv/nv_line.h"
#include "nv/nv_r_rows.h"

namespace {

// The item data of a response, copied so that a short response reads as
// zeros and nothing past it is touched.
struct item_data {
  uint8_t b[nv_data_len];
  LeView view() const { return LeView(b, nv_data_len); }
  uint8_t u8(size_t off) const { return view().u8(off).value_or(0); }
  uint16_t u16(size_t off) const { return view().u16(off).value_or(0); }
  uint32_t u32(size_t off) const { return view().u32(off).value_or(0); }
  // Text field of up to n bytes from off, never past the data.
  const uint8_t* at(size_t off) const { return b + (off < nv_data_len ? off : nv_data_len); }
  size_t room(size_t off, size_t n) const {
    size_t left = off < nv_data_len ? nv_data_len - off : 0;
    return n < left ? n : left;
  }
};

class reader {
 public:
  reader(const item_data& d, uint16_t model, nv_out& out) : d_(d), model_(model), out_(out) {}
  bool show(const nv_item_type& item, const rd_row& row);

 private:
  void emit() {
    out_.line(l_.c_str());
    l_.clear();
  }
  nv_line& label(const char* text);
  void flag(uint8_t v, const char* on, const char* off) { l_.add(v ? on : off); }
  void name_text(const char* const* table, size_t n, uint16_t v);
  void text_field(size_t off, size_t n) { l_.add_field(d_.at(off), d_.room(off, n)); }
  void dial_entry(const nv_dial_layout& lay, bool is_stack);
  void sms_entry();

  const item_data& d_;
  uint16_t model_;
  nv_out& out_;
  nv_line l_;
};

// A label with "NAM  : " receives the NAM of data byte 0 in place of the
// second blank.
nv_line& reader::label(const char* text) {
  const char* mark = std::strstr(text, "NAM  : ");
  if (mark == nullptr) return l_.add(text);
  std::string s(text);
  size_t pos = size_t(mark - text) + 4;
  s.replace(pos, 1, std::to_string(d_.u8(0)));
  return l_.add(s);
}

void reader::name_text(const char* const* table, size_t n, uint16_t v) {
  // A value the table lacks is shown as its number.
  if (v < n)
    l_.add(table[v]);
  else
    l_.add("0x").hex(v, 4);
}

void reader::dial_entry(const nv_dial_layout& lay, bool is_stack) {
  l_.add(is_stack ? "Stack address :" : "Address: ").dec(d_.u8(0), 2);
  emit();
  if (lay.status) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%2X", d_.u8(lay.status));
    l_.add(is_stack ? "Status :" : "Status: ").add(buf);
    emit();
  }
  if (lay.stamp) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%8X", static_cast<unsigned>(d_.u32(lay.stamp)));
    l_.add("Timestamp :").add(buf);
    emit();
  }
  size_t n = d_.u8(lay.num_len);
  if (n > nv_number_max) n = nv_number_max;
  l_.add(is_stack ? "  Number :" : "  Number: ");
  text_field(lay.number, n);
  emit();
  l_.add("  Name : ");
  text_field(lay.name, lay.name_len);
}

void reader::sms_entry() {
  l_.add("SMS entry: ").dec(d_.u8(0), 2);
  emit();
  l_.add("   status: 0x").hex(d_.u8(1), 2);
  emit();
  l_.add("   user data length: ").dec(d_.u8(2), 2);
  emit();
  l_.add("   call back length: ").dec(d_.u8(3), 2);
  emit();
  l_.add("   param mask: 0x").hex(d_.u32(8), 8).add(" 0x").hex(d_.u32(4), 8);
  emit();
  size_t len = d_.u16(12);
  l_.add("   length: ").dec(uint32_t(len), 3);
  emit();
  if (len > nv_sms_shown_max) len = nv_sms_shown_max;
  display_table(d_.at(nv_sms_data_off), len, nv_table_hex, out_);
}

bool reader::show(const nv_item_type& item, const rd_row& row) {
  const size_t o = item.offset;
  switch (row.form) {
    case rd::h2:
      label(row.label).hex(d_.u8(o), 2);
      break;
    case rd::h4:
      label(row.label).hex(d_.u16(o), 4);
      break;
    case rd::h8:
      label(row.label).hex(d_.u32(o), 8);
      break;
    case rd::spare_word:
      label(row.label).hex(d_.u8(o), 4);
      break;
    case rd::u64:
      label(row.label).hex(d_.u32(o + 4), 8).add(" 0x").hex(d_.u32(o), 8);
      break;
    case rd::flag_tf:
      label(row.label);
      flag(d_.u8(o), " TRUE", " FALSE");
      break;
    case rd::flag_onoff:
      label(row.label);
      flag(d_.u8(o), "ON", "OFF");
      break;
    case rd::flags2_tf:
      label(row.label);
      flag(d_.u8(o), " TRUE", " FALSE");
      flag(d_.u8(o + 1), " TRUE", " FALSE");
      break;
    case rd::text:
      label(row.label);
      text_field(o, item.count ? item.count : nv_limits(model_).name_len);
      break;
    case rd::name_nam:
      l_.add(row.label).add(std::to_string(d_.u8(0))).add(" is: ");
      text_field(o, nv_limits(model_).name_len);
      break;
    case rd::minmax:
      l_.add(row.label).hex(d_.u8(0), 2).add(", max: 0x").hex(d_.u8(1), 2);
      break;
    case rd::table:
      l_.add(row.label);
      emit();
      display_table(d_.at(o), item.count, item.type == nv_type::s8 ? nv_table_signed : nv_table_hex,
                    out_);
      return true;
    case rd::names: {
      label(row.label);
      uint16_t v = d_.u16(o);
      if (item.code == 10)
        name_text(pref_mode, 4, v);
      else if (item.code == 19)
        name_text(analog_reg, 3, v);
      else
        name_text(pref_serv, 6, v);
      break;
    }
    case rd::d4:
      label(row.label).dec(d_.u16(o), 4);
      break;
    case rd::minid:
      label(row.label).add("Min id = ").hex(d_.u8(o), 2);
      break;
    case rd::nam_time:
      label(row.label).add("Time = ").hex(d_.u32(o), 8);
      break;
    case rd::sids6:
      label(row.label);
      for (size_t i = 0; i < 6; ++i) l_.hex(d_.u16(o + 2 * i), 4).add(" ");
      break;
    case rd::chans:
      label(row.label);
      l_.add("Chn A = ").dec(d_.u16(o), 4).add(", Chn B = ").dec(d_.u16(o + 2), 4);
      break;
    case rd::accolc:
      label(row.label);
      for (size_t i = 0; i < 2; ++i) l_.add("0x").hex(d_.u8(o + i), 2).add(" ");
      break;
    case rd::minck:
      label(row.label);
      for (size_t i = 0; i < 2; ++i) l_.add("0x").hex(d_.u16(o + 2 * i), 4).add(" ");
      break;
    case rd::mcc:
    case rd::mnc: {
      label(row.label);
      size_t col = l_.size();
      char buf[8] = {};
      bool ok;
      if (row.form == rd::mcc) {
        ok = mcc_to_str(d_.u16(o), buf);
        l_.add(ok ? buf : "000");
      } else {
        ok = mnc_to_str(d_.u8(o), buf);
        l_.add(ok ? buf : "00");
      }
      emit();
      l_.pad_to(col);
      if (row.form == rd::mcc)
        l_.hex(d_.u16(o), 4);
      else
        l_.hex(d_.u8(o), 2);
      break;
    }
    case rd::min1: {
      label(row.label);
      emit();
      l_.add("    ");
      for (size_t i = 0; i < 2; ++i) {
        char buf[16] = {};
        bool ok = min1_to_str(d_.u32(o + 4 * i), buf);
        l_.add(ok ? buf : "000-0000").add(" ");
      }
      emit();
      l_.pad_to(4).hex(d_.u32(o), 8).pad_to(13).hex(d_.u32(o + 4), 8);
      break;
    }
    case rd::min2: {
      label(row.label);
      size_t col = l_.size();
      for (size_t i = 0; i < 2; ++i) {
        char buf[8] = {};
        bool ok = min2_to_str(d_.u16(o + 2 * i), buf);
        l_.add(ok ? buf : "(000)").add(" ");
      }
      emit();
      l_.pad_to(col).dec(d_.u16(o), 4, '0').pad_to(col + 6).dec(d_.u16(o + 2), 4, '0');
      break;
    }
    case rd::sid_nid:
      label(row.label);
      emit();
      for (size_t blk = 0; blk < 2; ++blk) {
        l_.add("    MIN ").add(std::to_string(blk)).add(": ");
        for (size_t p = 0; p < 4; ++p) {
          size_t at = 1 + 16 * blk + 4 * p;
          l_.hex(d_.u16(at), 4).add(" ").hex(d_.u16(at + 2), 4);
          if (p < 3) l_.add(", ");
        }
        if (blk == 0) emit();
      }
      break;
    case rd::zone_list:
      l_.add(row.label).hex(d_.u16(0), 4).add(", SIDsp : ").hex(d_.u16(2), 4);
      l_.add(", NIDsp : ").hex(d_.u16(4), 4);
      break;
    case rd::sid_nid_list:
      l_.add(row.label).hex(d_.u16(0), 4).add(", NIDsp : ").hex(d_.u16(2), 4);
      break;
    case rd::dist_reg:
      l_.add(row.label).hex(d_.u32(0), 8).add(", LONG_REGsp : 0x").hex(d_.u32(4), 8);
      l_.add(", DIST_REGsp : 0x").hex(d_.u16(8), 4);
      break;
    case rd::alarms:
      l_.add(row.label).dec(d_.u8(0), 3, '0').add(", Alarm: 0x").hex(d_.u32(1), 8);
      break;
    case rd::speed_dial:
      dial_entry(nv_speed_dial_layout(model_), false);
      break;
    case rd::stack:
      dial_entry(nv_stack_layout(model_), true);
      break;
    case rd::stack_idx:
      l_.add(row.label);
      for (size_t i = 0; i < nv_limits(model_).stack_shown; ++i)
        l_.add("0x").hex(d_.u8(i), 2).add(" ");
      break;
    case rd::page_set:
      l_.add(row.label).hex(d_.u8(1), 2).add(" ").add(d_.u8(0) ? "E" : "D");
      break;
    case rd::page_msg: {
      l_.add(row.label).hex(d_.u8(0), 2).add(",  Time stamp : ").hex(d_.u32(1), 8);
      l_.add(", New page status : ").add(d_.u8(5) ? "TRUE" : "FALSE");
      emit();
      l_.add("The page message : ");
      // The text runs to its length, but never past the item data.
      size_t n = d_.room(nv_page_text_off, d_.u8(6));
      l_.add(std::string_view(reinterpret_cast<const char*>(d_.at(nv_page_text_off)), n));
      break;
    }
    case rd::auto2:
      l_.add(row.label).add(d_.u8(0) ? "enabled" : "disabled");
      emit();
      l_.add(row.label2).hex(d_.u8(1), 2);
      break;
    case rd::order2:
      l_.add(row.label);
      if (item.code == 79)
        l_.add(d_.u8(0) ? "ON   " : "OFF   ");
      else
        l_.add(d_.u8(0) ? "ON    " : "OFF   ");
      emit();
      l_.add(row.label2).hex(d_.u8(1), 2);
      break;
    case rd::err_log:
      l_.add(row.label).hex(d_.u8(0), 2).add(", Err cnt: 0x").hex(d_.u8(1), 2).add(", File: ");
      text_field(2, 8);
      l_.add(", Line #: ").dec(d_.u16(10), 4, '0').add(", fatal err: ").add(d_.u8(12) ? "Y" : "N");
      break;
    case rd::io_mode:
      if (d_.u8(0) > 4) {
        out_.error("Invalid KV IO port mode");
        return false;
      }
      l_.add(row.label).add(kv_io_mode_names[d_.u8(0)]);
      break;
    case rd::sms:
      sms_entry();
      return true;
    case rd::spare:
      l_.add(row.label);
      break;
  }
  emit();
  return true;
}

}  // namespace

void display_table(const uint8_t* bytes, size_t count, int style, nv_out& out) {
  nv_line l;
  for (size_t i = 0; i < count; ++i) {
    if (i % 8 != 0) l.pad_to(5 * (i % 8));
    if (style == nv_table_signed)
      l.sdec(int8_t(bytes[i]));
    else
      l.add("0x").hex(bytes[i], 2);
    if (i % 8 == 7 || i + 1 == count) {
      out.line(l.c_str());
      l.clear();
    }
  }
}

bool nv_read_build(uint16_t code, uint32_t modifier, uint8_t* req, uint16_t model, nv_out& out) {
  const nv_item_type* item = nv_item_by_code(code);
  nv_index index = item ? item->index : nv_index::none;
  if (index != nv_index::none) {
    if (modifier >= nv_index_read_limit(index, model)) {
      switch (index) {
        case nv_index::nam:
          if (code == 38) {
            char detail[12];
            std::snprintf(detail, sizeof detail, "%08X", static_cast<unsigned>(modifier));
            out.warning("Specified NAM out of range", detail);
          } else {
            out.warning("Specified NAM out of range", nullptr);
          }
          break;
        case nv_index::dial:
          out.warning("Specified dial address location out of range", nullptr);
          break;
        case nv_index::stack:
          out.warning("Specified stack address location out of range", nullptr);
          break;
        case nv_index::page:
          out.warning("Specified page_msg address location out of range", nullptr);
          break;
        case nv_index::err_log:
          out.warning("Specified err_log address location out of range", nullptr);
          break;
        case nv_index::sms:
          out.warning("Specified SMS address out of range", nullptr);
          break;
        case nv_index::none:
          break;
      }
      return false;
    }
    req[nv_data_off] = uint8_t(modifier);
  }
  req[0] = nv_read_cmd;
  le_put16(req + 1, code);
  return true;
}

bool nv_read_rsp_display(const uint8_t* rsp, size_t len, uint16_t model, nv_out& out) {
  uint8_t pkt[nv_pkt_len] = {};
  if (rsp != nullptr && len > 0) std::memcpy(pkt, rsp, len < nv_pkt_len ? len : nv_pkt_len);
  if (pkt[0] != nv_read_cmd) {
    nv_line l;
    l.add("Unexpected cmd_code: ").sdec(pkt[0]);
    out.error(l.c_str());
    return false;
  }
  const LeView packet(pkt, nv_pkt_len);
  uint16_t status = packet.u16(nv_status_off).value_or(0);
  if (status != 0) {
    out.error(nv_status_text(status));
    return true;
  }
  uint16_t code = packet.u16(1).value_or(0);
  const nv_item_type* item = nv_item_by_code(code);
  if (item == nullptr) {
    nv_line l;
    l.add("Unrecognized NV item: 0x").hex(code, 8);
    out.line(l.c_str());
    return true;
  }
  item_data d;
  std::memcpy(d.b, pkt + nv_data_off, nv_data_len);
  return reader(d, model, out).show(*item, *nv_read_row(code));
}
