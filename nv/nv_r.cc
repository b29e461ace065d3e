#include "nv/nv_r.h"

#include <cstring>
#include <string>

#include "nv/nv_codec.h"
#include "nv/nv_items.h"
#include "nv/nv_line.h"

namespace {

// Display forms. Values are read from the item's catalogue offset.
enum class rd : uint8_t {
  h2, h4, h8, spare_word, u64,               // label and one number
  flag_tf, flag_onoff, flags2_tf,            // flags
  text, name_nam,                            // texts
  minmax, table,                             // min/max pairs, tables
  names, d4, minid, nam_time, sids6, chans,  // NAM-indexed values
  accolc, minck, mcc, mnc, min1, min2, sid_nid,
  zone_list, sid_nid_list, dist_reg, alarms,  // one-line records
  speed_dial, stack, stack_idx, page_set, page_msg, auto2, order2, err_log, io_mode, sms, spare,
};

struct rd_row {
  uint16_t code;
  rd form;
  const char* label;
  const char* label2 = nullptr;
};

// clang-format off
constexpr rd_row rd_rows[] = {
{0,   rd::h8,          "Esn = 0x"},
    {1,   rd::h4,          "ESN Checksum = 0x"},
    {2,   rd::h2,          "NV Major Version = 0x"},
    {3,   rd::h2,          "NV Minor Version = 0x"},
    {4,   rd::h2,          "Station Class Mark = 0x"},
    {5,   rd::h2,          "Slot Cycle Index = 0x"},
    {6,   rd::h2,          "Mobile CAI Revision = 0x"},
    {7,   rd::h2,          "Mobile Firmware Revision Number = 0x"},
    {8,   rd::h2,          "Mobile Model = 0x"},
    {9,   rd::h4,          "Configuration Checksum = 0x"},
    {10,  rd::names,       "Preferred Mode for NAM  : "},
    {11,  rd::names,       "CDMA Preferred Service for NAM  : "},
    {12,  rd::names,       "ANALOG Preferred Service for NAM  : "},
    {13,  rd::sids6,       "CDMA sid lock for NAM  : "},
    {14,  rd::sids6,       "CDMA sid acquire list for NAM  : "},
    {15,  rd::sids6,       "ANALOG sid lock for NAM  : "},
    {16,  rd::sids6,       "ANALOG sid acquire list for NAM  : "},
    {17,  rd::d4,          "Analog FIRSTCHPp for NAM  : "},
    {18,  rd::h4,          "Analog HOME_SIDp for NAM  : 0x"},
    {19,  rd::names,       "Analog registration type for NAM  : "},
    {20,  rd::chans,       "Primary CDMA channel for NAM  : "},
    {21,  rd::chans,       "Scnd CDMA channel for NAM  : "},
    {22,  rd::chans,       "Primary PCN channel for NAM  : "},
    {23,  rd::chans,       "Scnd PCN channel for NAM  : "},
    {24,  rd::h4,          "Checksum for NAM  : 0x"},
    {25,  rd::u64,         "Auth. A key for NAM  : 0x"},
    {26,  rd::h4,          "Auth. A key checksum for NAM  : 0x"},
    {27,  rd::u64,         "SSD_A for NAM  : 0x"},
    {28,  rd::h4,          "SSD_Asp checksum for NAM  : 0x"},
    {29,  rd::u64,         "SSD_B for NAM  : 0x"},
    {30,  rd::h4,          "SSD_Bsp checksum for NAM  : 0x"},
    {31,  rd::h2,          "COUNTsp for NAM  : 0x"},
    {32,  rd::min1,        "MIN1p for NAM  : "},
    {33,  rd::min2,        "MIN2p for NAM  : "},
    {34,  rd::flags2_tf,   "MOB TERM HOME for NAM  : "},
    {35,  rd::flags2_tf,   "MOB TERM for SID for NAM  : "},
    {36,  rd::flags2_tf,   "MOB TERM for NID for NAM  : "},
    {37,  rd::accolc,      "ACCOLCp for NAM  : "},
    {38,  rd::sid_nid,     "SID/NID pairs for NAM  : "},
    {39,  rd::minck,       "MIN checksum for NAM  : "},
    {40,  rd::h2,          "Current NAM : "},
    {41,  rd::minid,       "Orig_min for NAM  : "},
    {42,  rd::flag_tf,     "Auto Nam = "},
    {43,  rd::name_nam,    "Name for NAM "},
    {44,  rd::h8,          "Registration count : 0x"},
    {45,  rd::h4,          "Last sid register to : "},
    {46,  rd::h4,          "Location area ID : 0x"},
    {47,  rd::flag_tf,     "Power up registration identifier :"},
    {48,  rd::zone_list,   "REG_ZONEsp : "},
    {49,  rd::sid_nid_list, "SIDsp : "},
    {50,  rd::dist_reg,    "LAT_REGsp : 0x"},
    {51,  rd::chans,       "Last CDMA channel for NAM  : "},
    {52,  rd::nam_time,    "Last call time ( sec ) for NAM  : "},
    {53,  rd::nam_time,    "Air time ( min ) for NAM  : "},
    {54,  rd::nam_time,    "Roam time ( min ) for NAM  : "},
    {55,  rd::nam_time,    "Call Life time ( min ) for NAM  : "},
    {56,  rd::h8,          "Run timer ( min ) = 0x"},
    {57,  rd::speed_dial,  "Address: "},
    {58,  rd::stack,       "Stack address :"},
    {59,  rd::stack_idx,   "Stack last # : "},
    {60,  rd::page_set,    "Page setting :0x"},
    {61,  rd::page_msg,    "Address : "},
    {62,  rd::h2,          "Handset volume level : 0x"},
    {63,  rd::h2,          "Speaker volume level : 0x"},
    {64,  rd::h2,          "Ringer volume level : 0x"},
    {65,  rd::h2,          "Beep volume level : 0x"},
    {66,  rd::flag_onoff,  "Call beep select : "},
    {67,  rd::flag_onoff,  "Continuous DTMF tones : "},
    {68,  rd::flag_onoff,  "Continuous STR_DTMF tones : "},
    {69,  rd::flag_onoff,  "SVC_AREA_ALERT : "},
    {70,  rd::flag_onoff,  "CALL_FADE_ALERT : "},
    {71,  rd::text,        "Banner display == "},
    {72,  rd::h2,          "The lcd setting : 0x"},
    {73,  rd::h2,          "The auto power setting : 0x"},
    {74,  rd::auto2,       "Auto answer is ", "  Rings before auto answer: 0x"},
    {75,  rd::auto2,       "Auto redial is ", "  Rings before redial: 0x"},
    {76,  rd::flag_onoff,  "The Auto hyphen setting : "},
    {77,  rd::h2,          "Backlighting time in seconds : 0x"},
    {78,  rd::flag_onoff,  "The Auto mute setting : "},
    {79,  rd::order2,      "Maintenance order : ", "Maintenance reason received in the order: 0x"},
    {80,  rd::order2,      "Lock order : ", "Lock reason received in the order: 0x"},
    {81,  rd::flag_onoff,  "The phone lock status : "},
    {82,  rd::text,        "The lock code # : "},
    {83,  rd::flag_onoff,  "The auto lock setting : "},
    {84,  rd::h4,          "Call restriction bit map : 0x"},
    {85,  rd::text,        "The security code: "},
    {86,  rd::flag_onoff,  "The horn alert setting : "},
    {87,  rd::err_log,     "Addr: 0x"},
    {88,  rd::h8,          "Unit ID: 0x"},
    {89,  rd::table,       "Freq Adj: "},
    {90,  rd::minmax,      "VBATT min: 0x"},
    {91,  rd::table,       "FM Tx Power table:                                           "},
    {92,  rd::table,       "Frequency Temperature Offset: "},
    {93,  rd::io_mode,     "Kv IO mode: "},
    {94,  rd::h2,          "CDMA TX Limit: 0x"},
    {95,  rd::minmax,      "FM RSSI min: 0x"},
    {96,  rd::table,       "CDMA Ripple Compensation: "},
    {97,  rd::table,       "CDMA RX Offset: "},
    {98,  rd::table,       "CDMA RX Power: "},
    {99,  rd::table,       "CDMA Rx Error Compensation: "},
    {100, rd::table,       "CDMA Tx slope adj table 1: "},
    {101, rd::table,       "CDMA Tx slope adj table 2: "},
    {102, rd::table,       "CDMA Tx error table: "},
    {103, rd::table,       "PA Current control: "},
    {104, rd::h2,          "Sony Atten 1: 0x"},
    {105, rd::h2,          "Sony Atten 2: 0x"},
    {106, rd::h4,          "Vocoder Gain: 0x"},
    {107, rd::spare_word,  "Spare Word 1: 0x"},
    {108, rd::spare_word,  "Spare Word 2: 0x"},
    {109, rd::flag_tf,     "data service status: "},
    {110, rd::h2,          "data IO mode: "},
    {111, rd::h4,          "data timeout: 0x"},
    {112, rd::h2,          "Max TX adjust: 0x"},
    {113, rd::h2,          "Init mute: 0x"},
    {114, rd::table,       "Factory info table: "},
    {115, rd::h2,          "Sony Attenuation 3: 0x"},
    {116, rd::h2,          "Sony Attenuation 4: 0x"},
    {117, rd::h2,          "Sony Attenuation 5: 0x"},
    {118, rd::h2,          "KV Multidrop Address: 0x"},
    {119, rd::h2,          "CDMA PN mask: 0x"},
    {120, rd::h2,          "Send timeout (secs): 0x"},
    {121, rd::table,       "FM TX_AGC_ADJ setting vs. power table: "},
    {122, rd::table,       "FM TX_AGC_ADJ setting vs. frequency table: "},
    {123, rd::table,       "FM TX_AGC_ADJ setting vs. temperature table: "},
    {124, rd::table,       "FM expected HDET reading vs. power table: "},
    {125, rd::table,       "FM HDET error slope vs. power table: "},
    {126, rd::h2,          "Deviation adj. trim: 0x"},
    {127, rd::h2,          "CDMA Rx linearizer offset: 0x"},
    {128, rd::table,       "CDMA Rx linearizer slope table: "},
    {129, rd::table,       "CDMA Rx gain comp vs. frequency table: "},
    {130, rd::table,       "CDMA Tx gain comp vs. frequency table: "},
    {131, rd::table,       "CDMA Tx gain comp vs. voltage table: "},
    {132, rd::h4,          "CDMA Tx linearizer master offset: 0x"},
    {133, rd::table,       "CDMA Tx linearizer master slope table: "},
    {134, rd::table,       "CDMA Tx linearizer trim vs. temp table: "},
    {135, rd::table,       "CDMA Tx linearizer trim vs. voltage table: "},
    {136, rd::table,       "CDMA Tx power limit vs. temperature table: "},
    {137, rd::table,       "CDMA Tx power limit vs. voltage table: "},
    {138, rd::table,       "CDMA Tx power limit vs. frequency table: "},
    {139, rd::table,       "CDMA expected HDET reading vs. AGC PDM table: "},
    {140, rd::table,       "CDMA HDET error slope vs. HDET reading table: "},
    {141, rd::minmax,      "RF and LCD compensation, min: 0x"},
    {142, rd::minmax,      "RF comp. based on voltage, min: 0x"},
    {143, rd::h2,          "ADC HDET reading offset: 0x"},
    {144, rd::h2,          "ADC HDET reading span: 0x"},
    {145, rd::flag_onoff,  "UI one touch dialing: "},
    {146, rd::table,       "FM AGC adjust vs. frequency table: "},
    {147, rd::table,       "FM AGC adjust vs. temperature table: "},
    {148, rd::h2,          "RF Config: 0x"},
    {149, rd::h2,          "R1 Rise: 0x"},
    {150, rd::h2,          "R1 Fall: 0x"},
    {151, rd::h2,          "R2 Rise: 0x"},
    {152, rd::h2,          "R2 Fall: 0x"},
    {153, rd::h2,          "R3 Rise: 0x"},
    {154, rd::h2,          "R3 Fall: 0x"},
    {155, rd::h2,          "PA range step cal: 0x"},
    {156, rd::h2,          "LNA range pol: 0x"},
    {157, rd::h2,          "LNA range rise: 0x"},
    {158, rd::h2,          "LNA range fall: 0x"},
    {159, rd::h4,          "LNA range offset: 0x"},
    {160, rd::h8,          "Power cycles: 0x"},
    {161, rd::h2,          "Alerts level: 0x"},
    {162, rd::h2,          "Alerts level shadow: 0x"},
    {163, rd::h2,          "Ringer level shadow: 0x"},
    {164, rd::h2,          "Beep level shadow: 0x"},
    {165, rd::h2,          "Ear level shadow: 0x"},
    {166, rd::flag_tf,     "Time show: "},
    {167, rd::h2,          "Message alert: 0x"},
    {168, rd::h8,          "Air count for NAM  : 0x"},
    {169, rd::h8,          "Roam count for NAM  : 0x"},
    {170, rd::h8,          "Life count: 0x"},
    {171, rd::flag_tf,     "Send PIN: "},
    {172, rd::h2,          "Auto answer shadow: 0x"},
    {173, rd::h2,          "Auto redial shadow: 0x"},
    {174, rd::sms,         "SMS entry: "},
    {175, rd::sms,         "SMS entry: "},
    {176, rd::mcc,         "IMSI_MCC for NAM  : "},
    {177, rd::mnc,         "IMSI_11_12 for NAM  : "},
    {178, rd::text,        "Directory Number for NAM  : "},
    {179, rd::h2,          "Voice Privacy: 0x"},
    {180, rd::spare,       "Read a spare item... what was it?"},
    {181, rd::spare,       "Read a spare item... what was it?"},
    {182, rd::spare,       "Read a spare item... what was it?"},
    {183, rd::spare,       "Read a spare item... what was it?"},
    {184, rd::text,        "The Field Service code: "},
    {185, rd::alarms,      "Alarm ID: "},
    {186, rd::h4,          "Standing Alarm: 0x"},
    {187, rd::text,        "ISD STD Password: "},
    {188, rd::h2,          "ISD STD Restriction: 0x"},
    {189, rd::h4,          "Dialing Plan: 0x"},
    {190, rd::minmax,      "FM LNA Control, min: 0x"},
    {191, rd::h8,          "Life timer (G) (min) = 0x"},
    {192, rd::h8,          "Call timer (G) (min) = 0x"},
    {193, rd::h8,          "Power Down count: 0x"},
    {194, rd::minmax,      "FM AGC, min: 0x"},
    {195, rd::h8,          "Field Service Code 2: 0x"},
    {196, rd::h8,          "Field Service Code 2 checksum: 0x"},
    {197, rd::text,        "The Warranty Date code: "},
    {198, rd::h8,          "Hardware Config: 0x"},
    {199, rd::table,       "CDMA RX Lin vs. Temp table: "},
    {200, rd::h2,          "CDMA adjust factor: 0x"},
    {201, rd::h2,          "CDMA Tx lim booster offset: 0x"},
    {202, rd::table,       "CDMA RX Slope vs. Temp table: "},
    {203, rd::table,       "CDMA TX Slope vs. Temp table: "},
    {204, rd::table,       "CDMA PA Range vs. Temp table: "},
    {205, rd::table,       "LNA Switch vs. Temp table: "},
    {206, rd::table,       "FM Exp HDET vs. Temp table: "},
    {207, rd::h2,          "N1M: 0x"},
};
// clang-format on
static_assert(sizeof rd_rows / sizeof rd_rows[0] == nv_code_count);

constexpr bool rows_in_code_order() {
  for (size_t i = 0; i < sizeof rd_rows / sizeof rd_rows[0]; ++i)
    if (rd_rows[i].code != i) return false;
  return true;
}
static_assert(rows_in_code_order());

// The item data of a response, copied so that a short response reads as
// zeros and nothing past it is touched.
struct item_data {
  uint8_t b[nv_data_len];
  uint8_t u8(size_t off) const { return off < nv_data_len ? b[off] : 0; }
  uint16_t u16(size_t off) const { return uint16_t(u8(off) | u8(off + 1) << 8); }
  uint32_t u32(size_t off) const { return u16(off) | uint32_t(u16(off + 2)) << 16; }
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
  void label(const char* text);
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
void reader::label(const char* text) {
  const char* mark = std::strstr(text, "NAM  : ");
  if (mark == nullptr) {
    l_.add(text);
    return;
  }
  std::string s(text);
  size_t pos = size_t(mark - text) + 4;
  s.replace(pos, 1, std::to_string(d_.u8(0)));
  l_.add(s);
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
    case rd::h2: label(row.label), l_.hex(d_.u8(o), 2); break;
    case rd::h4: label(row.label), l_.hex(d_.u16(o), 4); break;
    case rd::h8: label(row.label), l_.hex(d_.u32(o), 8); break;
    case rd::spare_word: label(row.label), l_.hex(d_.u8(o), 4); break;
    case rd::u64: label(row.label), l_.hex(d_.u32(o + 4), 8).add(" 0x").hex(d_.u32(o), 8); break;
    case rd::flag_tf: label(row.label), flag(d_.u8(o), " TRUE", " FALSE"); break;
    case rd::flag_onoff: label(row.label), flag(d_.u8(o), "ON", "OFF"); break;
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
    case rd::d4: label(row.label), l_.dec(d_.u16(o), 4); break;
    case rd::minid: label(row.label), l_.add("Min id = ").hex(d_.u8(o), 2); break;
    case rd::nam_time: label(row.label), l_.add("Time = ").hex(d_.u32(o), 8); break;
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
        ok = nv_codec.mcc_to_str && nv_codec.mcc_to_str(d_.u16(o), buf);
        l_.add(ok ? buf : "000");
      } else {
        ok = nv_codec.mnc_to_str && nv_codec.mnc_to_str(d_.u8(o), buf);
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
        bool ok = nv_codec.min1_to_str && nv_codec.min1_to_str(d_.u32(o + 4 * i), buf);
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
        bool ok = nv_codec.min2_to_str && nv_codec.min2_to_str(d_.u16(o + 2 * i), buf);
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
    case rd::speed_dial: dial_entry(nv_speed_dial_layout(model_), false); break;
    case rd::stack: dial_entry(nv_stack_layout(model_), true); break;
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
    case rd::sms: sms_entry(); return true;
    case rd::spare: l_.add(row.label); break;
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
        case nv_index::dial: out.warning("Specified dial address location out of range", nullptr); break;
        case nv_index::stack: out.warning("Specified stack address location out of range", nullptr); break;
        case nv_index::page: out.warning("Specified page_msg address location out of range", nullptr); break;
        case nv_index::err_log: out.warning("Specified err_log address location out of range", nullptr); break;
        case nv_index::sms: out.warning("Specified SMS address out of range", nullptr); break;
        case nv_index::none: break;
      }
      return false;
    }
    req[nv_data_off] = uint8_t(modifier);
  }
  req[0] = nv_read_cmd;
  req[1] = uint8_t(code);
  req[2] = uint8_t(code >> 8);
  return true;
}

bool nv_read_rsp_display(const uint8_t* rsp, size_t len, uint16_t model, nv_out& out) {
  uint8_t pkt[nv_pkt_len] = {};
  std::memcpy(pkt, rsp, len < nv_pkt_len ? len : nv_pkt_len);
  if (pkt[0] != nv_read_cmd) {
    nv_line l;
    l.add("Unexpected cmd_code: ").sdec(pkt[0]);
    out.error(l.c_str());
    return false;
  }
  uint16_t status = uint16_t(pkt[nv_status_off] | pkt[nv_status_off + 1] << 8);
  if (status != 0) {
    out.error(nv_status_text(status));
    return true;
  }
  uint16_t code = uint16_t(pkt[1] | pkt[2] << 8);
  const nv_item_type* item = nv_item_by_code(code);
  if (item == nullptr) {
    nv_line l;
    l.add("Unrecognized NV item: 0x").hex(code, 8);
    out.line(l.c_str());
    return true;
  }
  item_data d;
  std::memcpy(d.b, pkt + nv_data_off, nv_data_len);
  return reader(d, model, out).show(*item, rd_rows[code]);
}
