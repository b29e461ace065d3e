// Answers that make the handset do something: keys, dialling, mode changes,
// analog tests, the service programming code, debug messages.
#include <algorithm>
#include <cstring>

#include "core/le_bytes.h"
#include "sim/sim_handset.h"

namespace kvsim {
namespace {

// A request field; the dispatcher has checked the request's length for it.
uint16_t get16(const uint8_t* p) { return LeView(p, 2).u16(0).value_or(0); }

// Analog test sub-commands.
namespace sub {
constexpr uint16_t carrier_on = 0, carrier_off = 1, load_synth = 2, set_attn = 3, rcvs1 = 15,
                   wsts = 16, saton = 17, terminate = 19, cdata = 20, dtmf_on = 21, rssi = 25;
}

}  // namespace

// Builds a fixed reply of 87 bytes, with numbers low byte first: waiting count at 1, dropped at 3,
// total at 7, level at 11, file at 12, line at 25, format at 27, three arguments at 67 and the
// time at 79. Unused bytes stay zero.
bool handset::ans_messages(const uint8_t* q, size_t, bytes& r) {
  const uint16_t min_level = get16(q + 1);
  r.assign(87, 0);
  r[0] = cmd::messages;
  sim_msg m;
  uint16_t waiting = 0;
  // A level above 4 stops before take, so no message leaves the queue and the waiting count is
  // reported as 0. The dropped and total counts are sent either way.
  const bool have = min_level <= 4 && msgs_.take(static_cast<uint8_t>(min_level), m, waiting);
  r[1] = static_cast<uint8_t>(waiting);
  r[2] = static_cast<uint8_t>(waiting >> 8);
  for (int i = 0; i < 4; ++i) {
    r[3 + i] = static_cast<uint8_t>(msgs_.dropped() >> (8 * i));
    r[7 + i] = static_cast<uint8_t>(msgs_.total() >> (8 * i));
  }
  if (!have) {
    r[11] = 0xFF;
    return true;
  }
  r[11] = m.level;
  std::memcpy(&r[12], m.file.data(), std::min<size_t>(m.file.size(), 13));
  r[25] = static_cast<uint8_t>(m.line);
  r[26] = static_cast<uint8_t>(m.line >> 8);
  // Copying at most 39 characters leaves byte 66 zero, so the format text always ends before the
  // arguments.
  std::memcpy(&r[27], m.format.data(), std::min<size_t>(m.format.size(), 39));
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i < 4; ++i) r[67 + 4 * a + i] = static_cast<uint8_t>(m.args[a] >> (8 * i));
  for (int i = 0; i < 8; ++i) r[79 + i] = static_cast<uint8_t>(m.time >> (8 * i));
  return true;
}

bool handset::ans_key(const uint8_t* q, size_t n, bytes& r) {
  if (q[0] == cmd::key_lock) {
    const uint16_t lock = get16(q + 1);
    if (lock > 1) return false;
    // The sense is inverted: 0 locks the keypad and 1 releases it. While it is locked a key
    // request is still echoed as accepted, but no key is pressed.
    keypad_locked_ = lock == 0;
  } else {
    if (q[1] > 1) return false;
    if (!keypad_locked_) press(q[2], q[1] == 1);
  }
  r.assign(q, q + n);
  return true;
}

// The request holds the count at 1, up to 32 digits from 2 and a 16-bit value at 34, 36 bytes in
// all. All digits are checked before a call starts, so a refused number changes nothing.
bool handset::ans_dial(const uint8_t* q, size_t, bytes& r) {
  const uint8_t count = q[1];
  if (count == 0 || count > 32) return false;
  std::string digits;
  for (uint8_t i = 0; i < count; ++i) {
    const char c = static_cast<char>(q[2 + i]);
    if (c < '0' || c > '9') return false;
    digits.push_back(c);
  }
  if (offline_ || state_ != pstate::idle) {  // calls start only from idle
    error(cmd::bad_mode, q, 36, r);
    return true;
  }
  originate(digits, get16(q + 34));
  r.assign(1, cmd::dial);
  return true;
}

bool handset::ans_mode(const uint8_t* q, size_t n, bytes& r) {
  const uint16_t mode = get16(q + 1);
  if (mode > 2) return false;
  // Comes after the range check: a refused mode leaves a call running, an accepted one ends it
  // whichever mode it is.
  end_call();
  if (mode == 2) {  // reset: start again from acquisition, locked
    offline_ = false;
    spc_ok_ = false;
    analog_test_ = 0;
    carrier_ = false;
    nv_data d{};
    d[0] = 0;
    nv_.read(nv_item::pref_mode, d);
    // Bytes 1 and 2 hold the preference, low byte first. Values 0 and 1 start in CDMA, 2 and above
    // in analog.
    const uint16_t pref = static_cast<uint16_t>(d[1] | d[2] << 8);
    rf_ = pref >= 2 ? rf_mode::analog : rf_mode::cdma;
    entry_reason_ = 0;
    enter(pstate::init, now_);
  } else {
    offline_ = true;
    rf_ = mode == 0 ? rf_mode::analog : rf_mode::cdma;
    entry_reason_ = mode == 0 ? 6 : 2;  // ACP_ENTER_OFFLINE, MCC_ENTER_OFFLINE
    enter(pstate::no_service, now_);
  }
  r.assign(q, q + n);
  return true;
}

// The analog tests need the handset offline in analog mode.
bool handset::ans_analog(const uint8_t* q, size_t n, bytes& r) {
  const uint16_t s = get16(q + 1);
  const bool known = s <= 9 || (s >= 15 && s <= 25);
  if (!known) return false;
  // Shortest request for each sub-command, counting the command byte and the two sub-command
  // bytes; load_synth needs 5 for its 16-bit channel. This is what lets the cases below read q[3]
  // onwards. The zeros at 10 to 14 are not reached, since those numbers were refused above.
  static constexpr uint8_t need[26] = {3, 3, 5, 4, 3, 3, 3, 3, 3, 3, 0, 0, 0,
                                       0, 0, 3, 3, 4, 3, 3, 9, 4, 3, 3, 3, 3};
  if (n < need[s]) {
    error(cmd::bad_len, q, n, r);
    return true;
  }
  // Checked after the length, so a request that is too short gets bad_len even when the mode is
  // wrong too.
  if (!offline_ || rf_ != rf_mode::analog) {
    error(cmd::bad_mode, q, n, r);
    return true;
  }
  r.assign(5, 0);
  r[0] = cmd::analog;
  r[1] = q[1];
  r[2] = q[2];
  switch (s) {
    case sub::carrier_on:
      carrier_ = true;
      break;
    case sub::carrier_off:
      carrier_ = false;
      break;
    case sub::load_synth:
      synth_channel_ = get16(q + 3);
      if (synth_channel_ > 2047) return false;
      break;
    case sub::set_attn:
      if (q[3] > 7) return false;
      attenuation_ = q[3];
      break;
    case sub::saton:
      if (q[3] > 2) return false;
      break;
    case sub::dtmf_on:
      if (q[3] > 11) return false;
      break;
    case sub::rcvs1:
    case sub::wsts:
      // Only one test is remembered: starting the other replaces it and restarts the clock that
      // terminate reads.
      analog_test_ = s == sub::rcvs1 ? 1 : 2;
      analog_test_start_ = now_;
      break;
    // The counts are made up from the elapsed time. Ten seconds after rcvs1 give 30 and 210, the
    // second stopping at 255 after about 12 seconds; ten seconds after wsts give 110. The limit is
    // applied before the cast, because converting a double too large for the type is undefined.
    // With no test running both bytes stay 0.
    case sub::terminate: {
      const double secs = now_ - analog_test_start_;
      if (analog_test_ == 1) {  // uncorrected and corrected control channel words
        r[3] = static_cast<uint8_t>(std::min(255.0, secs * 3.0));
        r[4] = static_cast<uint8_t>(std::min(255.0, secs * 21.0));
      } else if (analog_test_ == 2) {  // word syncs, about 11 a second
        const auto syncs = static_cast<uint16_t>(std::min(65535.0, secs * 11.0));
        r[3] = static_cast<uint8_t>(syncs);
        r[4] = static_cast<uint8_t>(syncs >> 8);
      }
      analog_test_ = 0;
      break;
    }
    case sub::rssi: {
      // Three steps per dB above -120: -100 dBm gives 60, and -35 or stronger gives 255. The upper
      // limit keeps the high byte at 0.
      const auto rssi =
          static_cast<uint16_t>(std::clamp((radio_.rx_dbm() + 120.0) * 3.0, 0.0, 255.0));
      r[3] = static_cast<uint8_t>(rssi);
      r[4] = static_cast<uint8_t>(rssi >> 8);
      break;
    }
    default:
      break;  // mutes, tones, SAT off, compander, CDATA: accepted
  }
  return true;
}

void handset::ans_spc(const uint8_t* q, size_t, double t, bytes& r) {
  const std::string& code = cfg_.identity.spc;
  // The length test comes first so that memcmp never reads past a shorter configured code; a code
  // not of 6 characters matches nothing.
  const bool ok = code.size() == 6 && std::memcmp(q + 1, code.data(), 6) == 0;
  // A wrong code also takes back an unlock gained earlier.
  spc_ok_ = ok;
  r = {cmd::spc, static_cast<uint8_t>(ok ? 1 : 0)};
  // A wrong code makes the handset deaf for a while, against guessing.
  if (!ok) silence_until(t + cfg_.spc_silence_s);
}

}  // namespace kvsim
