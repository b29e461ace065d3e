// Answers that report the handset's state: version, status, signal
// information, Markov and protocol statistics, the display, the error log.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/le_bytes.h"
#include "sim/sim_handset.h"

namespace kvsim {
namespace {

void put16(std::vector<uint8_t>& r, size_t at, uint16_t v) { le_put16(r.data() + at, v); }
void put32(std::vector<uint8_t>& r, size_t at, uint32_t v) { le_put32(r.data() + at, v); }
void put64(std::vector<uint8_t>& r, size_t at, uint64_t v) { le_put64(r.data() + at, v); }
// Copies at most width characters and fills the rest with spaces once s ends; no terminator is
// stored, so "AB" with width 4 gives "AB" and two spaces.
void put_chars(std::vector<uint8_t>& r, size_t at, const char* s, size_t width) {
  for (size_t i = 0; i < width; ++i) r[at + i] = static_cast<uint8_t>(*s ? *s++ : ' ');
}
uint32_t get32(const nv_data& d, size_t at) {
  return LeView(d.data(), d.size()).u32(at).value_or(0);
}
uint16_t get16(const nv_data& d, size_t at) {
  return LeView(d.data(), d.size()).u16(at).value_or(0);
}

// The display of GET_SCREEN by model: rows, columns; 0 rows = no display.
struct screen_layout {
  int rows, cols;
};
// Indexed by the configured model number, so the order of the entries matters; models 2, 3 and 5
// have no display.
constexpr screen_layout screen_layouts[6] = {{2, 8}, {4, 10}, {0, 0}, {0, 0}, {4, 12}, {0, 0}};

}  // namespace

void handset::ans_version(bytes& r) {
  // The text fields lie back to back from byte 1 (1 + 11 + 8 + 11 + 8 + 8 = 47), which is why the
  // NV values start at byte 47.
  r.assign(55, 0);
  r[0] = cmd::version;
  put_chars(r, 1, "Dec 10 1996", 11);
  put_chars(r, 12, "14:05:33", 8);
  put_chars(r, 20, "Dec 12 1996", 11);
  put_chars(r, 31, "09:30:00", 8);
  put_chars(r, 39, "KVSIM100", 8);
  nv_data d{};
  nv_.read(nv_item::scm, d);
  r[47] = d[0];
  nv_.read(nv_item::mob_cai_rev, d);
  r[48] = d[0];
  r[49] = static_cast<uint8_t>(cfg_.model);
  nv_.read(nv_item::mob_firm_rev, d);
  put16(r, 50, get16(d, 0));
  nv_.read(nv_item::slot_cycle_index, d);
  r[52] = d[0];
  r[53] = 3;  // vocoder 03.02
  r[54] = 2;
}

uint8_t handset::cdma_state() const {
  // Offline overrides whatever the protocol state machine says.
  if (offline_) return 5;  // Exit
  switch (state_) {
    case pstate::no_service:
      return 0;
    case pstate::init:
      // The first second of init still reports 0; after that it reports 1.
      return now_ - state_since_ < 1.0 ? 0 : 1;
    case pstate::idle:
    case pstate::cdma_update:
      return 2;
    case pstate::cdma_orig:
    case pstate::cdma_page_rsp:
      return 3;
    default:
      return 4;
  }
}

void handset::ans_status(bytes& r) {
  r.assign(48, 0);
  r[0] = cmd::status;
  r[1] = 0x21;  // demodulator, decoder, interleaver versions
  r[2] = 0x12;
  r[3] = 0x03;
  nv_data d{};
  nv_.read(nv_item::esn, d);
  put32(r, 4, get32(d, 0));
  put16(r, 8, static_cast<uint16_t>(rf_));
  // Clearing d drops the bytes of the item read before, and a zero in byte 0 asks for NAM 0. The
  // values wanted follow that index byte, hence the offsets from 1 on.
  d = {};
  nv_.read(nv_item::min1, d);  // NAM 0
  put32(r, 10, get32(d, 1));
  put32(r, 14, get32(d, 5));
  d = {};
  nv_.read(nv_item::min2, d);
  put16(r, 18, get16(d, 1));
  put16(r, 20, get16(d, 3));
  const bool cdma = rf_ != rf_mode::analog;
  // Relies on the enumerator order of pstate: every state from voice_init to release counts as
  // traffic, so a state added between them does too.
  const bool traffic = state_ >= pstate::voice_init && state_ <= pstate::release;
  put16(r, 23, cdma ? cdma_state() : 0);
  r[25] = cdma && traffic ? frame_quality_ : 0xFF;
  put16(r, 26, corrected_frames_);
  put16(r, 28, analog_bad_frames_);
  put16(r, 30, word_syncs_);
  put16(r, 32, entry_reason_);
  put16(r, 34, cdma ? 283 : (traffic ? 402 : 333));
  r[36] = cdma && traffic ? 0x0B : 0x01;
  put16(r, 37, radio_.active_pn());
  put16(r, 39, 4145);
  put16(r, 41, 1);
  put16(r, 43, 0x012);
  const double rx = radio_.rx_dbm();
  // Three steps per dB above -120 dBm: -75 dBm gives 45 * 3 = 135. The byte saturates at 0 and,
  // from -35 dBm up, at 255.
  put16(r, 45, static_cast<uint16_t>(std::clamp((rx + 120.0) * 3.0, 0.0, 255.0)));
  r[47] = !cdma && traffic ? 2 : 0;
}

void handset::ans_se_info(bytes& r) {
  r.assign(13, 0);
  r[0] = cmd::se_info;
  const double rx = radio_.rx_dbm();
  // The AGC value in each model's scale (the console converts it back).
  double g = 0;
  // At -80 dBm, model 1 gives 25 * 132 / 50 = 66, model 2 gives 65 / 0.588, cut to 110, and models
  // 3 to 5 give -16.752 * 3, cut to -50. The scales of model 2 and of the default fall as the
  // signal gets stronger.
  switch (cfg_.model) {
    case 1:
      g = (rx + 105.0) * 132.0 / 50.0;
      break;
    case 2:
      g = (-15.0 - rx) / 0.588;
      break;
    case 3:
    case 4:
    case 5:
      g = (rx + 63.248) * 3.0;
      break;
    default:
      g = (-10.0 - rx) / 0.5666666666666667;
      break;
  }
  // Models from 3 up send a signed byte, so -50 goes out as 206; the others send an unsigned one.
  // Clamping comes first because converting an out-of-range double to an integer is undefined.
  if (cfg_.model >= 3)
    r[1] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(g, -128.0, 127.0)));
  else
    r[1] = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
  const bool tx_on = state_ >= pstate::voice_init && state_ <= pstate::release;
  // A slow sine stands in for power control: adj swings between -14 and -2 about every 31 s, so
  // the byte sent runs from 28 down to 4. The clamp stops at 126, which keeps 127 for a
  // transmitter that is off.
  const double adj = -8.0 + 6.0 * std::sin(now_ / 5.0);
  r[2] = tx_on ? static_cast<uint8_t>(static_cast<int8_t>(std::clamp(-2.0 * adj, -126.0, 126.0)))
               : 127;
  r[3] = voc_rates_[0];
  r[4] = voc_rates_[1];
  put32(r, 5, frames_bad_);
  put32(r, 9, frames_total_);
}

void handset::ans_markov(bytes& r) {
  r.assign(106, 0);
  r[0] = cmd::markov;
  const bool traffic =
      state_ >= pstate::voice_init && state_ <= pstate::release && rf_ != rf_mode::analog;
  // Service option to the Markov mode index of the console's table.
  static constexpr uint8_t so_mode[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Service options above 9 share the last table entry, which keeps the index in range.
  r[1] = traffic ? so_mode[std::min<uint16_t>(service_option_, 9)] : 0;
  put16(r, 2, 0);
  put16(r, 4, traffic ? cdma_state() : 0x8000);
  put32(r, 6, markov_total_);
  put32(r, 10, markov_bad_);
  // Forty 16-bit counters fill bytes 14 to 93, so the bit error count follows at 94.
  for (int i = 0; i < 40; ++i) put16(r, 14 + 2 * static_cast<size_t>(i), markov_[i]);
  put32(r, 94, markov_bit_errs_);
  // The row goes out backwards: markov_row_[3] at byte 98, markov_row_[0] at byte 104.
  for (int k = 0; k < 4; ++k) put16(r, 98 + 2 * static_cast<size_t>(k), markov_row_[3 - k]);
}

// Counter ids of PARM_SET, in answer order: 0-13 MUX1 reverse, 14-27 MUX1
// forward, 28-34 paging, 35-42 access, 43-47 layer 2, 48-73 MUX2 reverse,
// 74-99 MUX2 forward; 0xFFFF clears them all.
void handset::ans_parm(uint8_t code, bytes& r) {
  const bool k13 = cfg_.model >= 3 && cfg_.model <= 5;
  if (code == cmd::parm_13k && !k13) {
    error(cmd::bad_cmd, &code, 1, r);
    return;
  }
  // The short answer is 1 + 8 + 48 * 4 + 8 = 209 bytes; the 13k one appends 52 more counters, 208
  // bytes, for 417.
  r.assign(code == cmd::parm_13k ? 417 : 209, 0);
  r[0] = code;
  put64(r, 1, stamp(now_));
  for (size_t i = 0; i < 48; ++i) put32(r, 9 + 4 * i, parm_[i]);
  // One second of the stamp is 1600 << 15 = 52428800 units, so 80 ms is 4194304.
  put64(r, 201, stamp(now_) / 4194304);  // sync channel time in 80 ms frames
  if (code == cmd::parm_13k)
    for (size_t i = 0; i < 52; ++i) put32(r, 209 + 4 * i, parm_[48 + i]);
}

// Reads bytes 1 to 6 without looking at the length, so the caller must pass at least seven bytes.
// An id outside the table returns false with r untouched.
bool handset::ans_parm_set(const uint8_t* q, size_t, bytes& r) {
  const auto id = static_cast<uint16_t>(q[1] | q[2] << 8);
  // Little-endian: 78 56 34 12 gives 0x12345678. The top byte is made unsigned before its shift so
  // that it cannot run into the sign bit of an int.
  const uint32_t value =
      static_cast<uint32_t>(q[3] | q[4] << 8 | q[5] << 16) | static_cast<uint32_t>(q[6]) << 24;
  if (id == 0xFFFF)
    parm_.fill(0);
  else if (id < parm_.size())
    parm_[id] = value;
  else
    return false;
  r.assign(9, 0);
  r[0] = cmd::parm_set;
  put64(r, 1, stamp(now_));
  return true;
}

void handset::ans_screen(bytes& r) {
  const screen_layout lay = screen_layouts[cfg_.model < 6 ? cfg_.model : 0];
  if (lay.rows == 0) {  // this model has no display to read
    const uint8_t c = cmd::screen;
    error(cmd::bad_cmd, &c, 1, r);
    return;
  }
  r.assign(107, 0);
  r[0] = cmd::screen;
  r[1] = now_ < backlight_until_ ? 1 : 0;
  const int cells = lay.rows * lay.cols;
  std::vector<std::string> lines(static_cast<size_t>(lay.rows));
  nv_data d{};
  nv_.read(nv_item::banner, d);
  std::string banner(reinterpret_cast<const char*>(d.data()), static_cast<size_t>(lay.cols));
  const bool cdma = rf_ != rf_mode::analog;
  // The shift leaves units of 1/1600 s; dividing by 1600 gives whole seconds.
  const auto secs = static_cast<uint64_t>(stamp(now_) >> 15) / 1600;
  char clock[16];
  std::snprintf(clock, sizeof clock, "%02u:%02u", static_cast<unsigned>(secs / 3600 % 24),
                static_cast<unsigned>(secs / 60 % 60));
  std::string status_line;
  if (offline_)
    status_line = "OFFLINE";
  else if (state_ == pstate::conversation) {
    const auto el = static_cast<unsigned>(now_ - call_start_);
    char buf[16];
    // Minutes wrap at 100, so a call of 6125 s shows 02:05. The full text is 12 characters, and
    // narrower displays cut off its end.
    std::snprintf(buf, sizeof buf, "%02u:%02u", el / 60 % 100, el % 60);
    status_line = std::string("In Use ") + buf;
  } else if (state_ == pstate::wait_answer)
    status_line = "Call";
  else
    status_line = cdma ? "Digital" : "Analog";
  // Keeps the tail of a long number, so the latest digits stay visible: 12345678901 on 8 columns
  // shows 45678901.
  std::string digits = dialed_.size() > static_cast<size_t>(lay.cols)
                           ? dialed_.substr(dialed_.size() - static_cast<size_t>(lay.cols))
                           : dialed_;
  lines[0] = dialed_.empty() ? banner : digits;
  lines[1] = status_line;
  if (lay.rows == 4) {
    lines[2] = clock;
    lines[3] = keypad_locked_ ? "Locked" : "";
  }
  int blink_row = state_ == pstate::wait_answer ? 1 : -1;
  // Offsets depend on the layout, but the answer is always 107 bytes, which the largest one fills
  // exactly. With 4 x 12 = 48 cells, annunciators are at 51, blinking text at 53, blinking
  // annunciators at 101, signal level at 103 and rate at 105. With 2 x 8 the rate is at 41 and the
  // rest stays zero.
  const size_t chars_at = 2, annun_at = chars_at + static_cast<size_t>(cells) + 1;
  const size_t blink_at = annun_at + 2, blink_annun_at = blink_at + static_cast<size_t>(cells);
  const size_t rssi_at = blink_annun_at + 2, rate_at = rssi_at + 2;
  for (int row = 0; row < lay.rows; ++row) {
    std::string& s = lines[static_cast<size_t>(row)];
    s.resize(static_cast<size_t>(lay.cols), ' ');
    for (int c = 0; c < lay.cols; ++c) {
      // A zero byte, as a short banner may hold, is sent as a space.
      const auto ch =
          static_cast<uint8_t>(s[static_cast<size_t>(c)] ? s[static_cast<size_t>(c)] : ' ');
      r[chars_at + static_cast<size_t>(row * lay.cols + c)] = ch;
      r[blink_at + static_cast<size_t>(row * lay.cols + c)] = row == blink_row ? ch : ' ';
    }
  }
  // Annunciators: 0x01 in use, 0x02 no service, 0x04 roam, 0x08 digital, 0x10 locked.
  uint16_t annun = cdma ? 0x08 : 0;
  if (state_ == pstate::conversation) annun |= 0x01;
  if (state_ == pstate::no_service || offline_) annun |= 0x02;
  if (keypad_locked_) annun |= 0x10;
  put16(r, annun_at, annun);
  put16(r, blink_annun_at, state_ == pstate::wait_answer ? 0x01 : 0);
  // One step per 8 dB above -110 dBm: -70 dBm gives 5, and -62 dBm or more gives 6.
  r[rssi_at] = static_cast<uint8_t>(std::clamp((radio_.rx_dbm() + 110.0) / 8.0, 0.0, 6.0));
  put16(r, rate_at, 500);
}

void handset::ans_err_read(bytes& r) {
  r.assign(265, 0);
  r[0] = cmd::err_read;
  uint16_t logged = 0;
  for (uint8_t i = 0; i < 20; ++i) {
    nv_data d{};
    // Byte 0 of the item picks the log entry to read. Entries are 13 bytes each from byte 5, so
    // twenty of them end the answer at 265.
    d[0] = i;
    nv_.read(nv_item::err_log, d);
    const size_t at = 5 + 13 * static_cast<size_t>(i);
    r[at] = i;
    std::memcpy(&r[at + 1], &d[1], 12);  // count, file (8), line (2), fatal
    logged = static_cast<uint16_t>(logged + d[1]);
  }
  put16(r, 1, logged);
  put16(r, 3, err_ignored_);
}

bool handset::ans_err_clear(const uint8_t* q, size_t n, bytes& r) {
  const uint8_t index = q[1];
  // 255 stands for all entries; 20 to 254 are refused before anything is written.
  if (index >= 20 && index != 255) return false;
  for (uint8_t i = 0; i < 20; ++i) {
    if (index != 255 && i != index) continue;
    // A cleared entry is all zeros except its own index, which tells the store which one to
    // overwrite.
    nv_data d{};
    d[0] = i;
    nv_.write(nv_item::err_log, d);
  }
  r.assign(q, q + n);
  return true;
}

}  // namespace kvsim
