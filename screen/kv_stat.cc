/*
 * Polls the handset for its status, version and phone state and turns the answers into the texts
 * and number fields of the status screens. A value is read at a fixed offset once the response is
 * known to reach that far; otherwise its text or field becomes blank or unknown. update_status
 * sets digital_mode early because its later steps and the gauge read it, and it fetches the
 * version while version_known is 0. Separately, log_status_func copies raw answers into stat_log,
 * stat_log_set_stamps adds the time stamps, and log_status_save_func writes that record to a new
 * file.
 */
#include "screen/kv_stat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "analyzer/kv_cell.h"
#include "core/kv_poll.h"
#include "core/le_bytes.h"
#include "log/kvlogint.h"
#include "nv/kv_misc.h"
#include "screen/kv_field.h"

// All names but the last are padded to 12 characters, so a short name covers a longer one shown
// before it. State 6 gives an empty text.
const char* const cdma_state_names[kCdmaStates] = {"Acquire     ",
                                                   "Sync        ",
                                                   "Paging      ",
                                                   "Assign      ",
                                                   "Traffic     ",
                                                   "Exit        ",
                                                   ""};
uint8_t digital_mode = 0;
uint16_t rf_mode = 0;
uint8_t version_known = 0;
uint8_t stat_log[kStatLogBytes] = {};
char orig_min1[9] = "";
char phone_min[5] = "";

namespace {

constexpr uint8_t kCmdStatus = 0x0C;
constexpr uint8_t kCmdVersion = 0x00;
constexpr uint8_t kCmdPhoneState = 0x3F;

// Status response layout.
constexpr size_t kOffDecod = 2, kOffInter = 3, kOffDemod = 1, kOffEsn = 4, kOffRfMode = 8,
                 kOffMin1[2] = {10, 14}, kOffMin2[2] = {18, 20}, kOffCdmaState = 23,
                 kOffFrames = 25, kOffCorrected = 26, kOffBadFrames = 28, kOffWordSyncs = 30,
                 kOffEntry = 32, kOffChn = 34, kOffCode = 36, kOffPilot = 37, kOffSid = 39,
                 kOffNid = 41, kOffLocaid = 43, kOffRssi = 45, kOffAnalogPower = 47,
                 kStatusBytes = 48;
// Version response layout.
constexpr size_t kOffCompDate = 1, kOffCompTime = 12, kOffRelDate = 20, kOffRelTime = 31,
                 kOffVerDir = 39, kOffScm = 47, kOffCai = 48, kOffModel = 49, kOffFirmware = 50,
                 kOffSlot = 52, kOffVocMajor = 53, kOffVocMinor = 54, kVersionBytes = 55;
// The length asked for; update_phone_state needs no more than byte 1 of it.
constexpr uint16_t kPhoneStateBytes = 4;

// Indexed by RF mode 0 to 2. Entry 3 is the blank text for a mode that is not known.
constexpr const char* kRfModes[4] = {"ANALOG ", "CDMA   ", "PCN    ", "       "};
// Indexed by the low seven bits of the phone state byte when its top bit is clear;
// kCdmaPhoneStates serves when it is set. The texts are padded to one width so that a new state
// covers the old one.
constexpr const char* kAnalogStates[] = {
    "No Service               ", "Analog Initialization    ", "Analog Idle              ",
    "Analog Voice channel init", "Analog Waiting for Order ", "Analog Waiting for Answer",
    "Analog Conversation      ", "Analog Release           ", "Analog System Access     "};
constexpr const char* kCdmaPhoneStates[] = {
    "No Service               ", "CDMA Initialization      ", "CDMA Idle                ",
    "CDMA Voice channel init  ", "CDMA Waiting for Order   ", "CDMA Waiting for Answer  ",
    "CDMA Conversation        ", "CDMA Release             ", "CDMA Update Overhead Info",
    "CDMA Origination Attempt ", "CDMA Page Response       ", "CDMA Order/Msg Response  ",
    "CDMA Registration Access ", "CDMA Message Transmission"};
constexpr const char* kUnknownState = "Unknown                  ";
constexpr const char* kAnalogEntries[] = {
    "ACP_ACQUISITION     ", "ACP_HANDOFF_ANALOG  ", "ACP_HANDOFF_ORIG    ", "ACP_HANDOFF_PAGE_RSP",
    "ACP_HANDOFF_VOICE_CH", "ACP_CONTINUE        ", "ACP_ENTER_OFFLINE   "};
constexpr const char* kCdmaEntries[] = {"MCC_ACQUISITION     ", "MCC_CONTINUE        ",
                                        "MCC_ENTER_OFFLINE   "};

// Texts of n characters: a copy of src, or n blanks.
template <size_t N>
void set_text(char (&dst)[N], const char* src) {
  // A source longer than the buffer is cut to N - 1 characters and still ends in a zero byte.
  std::snprintf(dst, N, "%s", src);
}
template <size_t N>
void blank(char (&dst)[N], size_t n) {
  // Keeps room for the terminator: asking for N or more blanks gives N - 1.
  n = std::min(n, N - 1);
  std::memset(dst, ' ', n);
  dst[n] = '\0';
}
// Characters from the handset; control bytes become blanks.
void copy_chars(char* dst, const poll_rsp& r, size_t off, size_t n) {
  // The caller has checked with r.has that all n bytes are there, and ends the text itself. Bytes
  // from 0x80 up pass unchanged.
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = r.u8(off + i);
    dst[i] = c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
}

// Clearing the flag brings a field back after a poll that had marked it unknown.
void set_num(scr_field_type& f, uint32_t v) {
  f.data = v;
  scr_clr_flag(&f, kFlUnknown);
}
// The old number stays in f.data; the flag alone says that it no longer holds.
void unknown(scr_field_type& f) { scr_set_flag(&f, kFlUnknown); }

// A number field from the response, or unknown when it lies beyond it.
void num8(const poll_rsp& r, size_t off, scr_field_type& f) {
  if (r.has(off, 1))
    set_num(f, r.u8(off));
  else
    unknown(f);
}
// Both bytes must be present: a response cut between them gives an unknown field, not half a
// number.
void num16(const poll_rsp& r, size_t off, scr_field_type& f) {
  if (r.has(off, 2))
    set_num(f, r.u16(off));
  else
    unknown(f);
}

// The version fields when there is no version.
void version_unknown() {
  // version_known is left as it is; get_mobile_ver sets it and status_unknown clears it.
  blank(stat_software_txt, 5);
  blank(stat_version_dir_txt, 8);
  blank(stat_compiled_txt, 17);
  blank(stat_released_txt, 17);
  blank(stat_scm_txt, 8);
  blank(stat_voc_txt, 5);
  unknown(stat_f.slot_cycle);
  unknown(stat_f.cai);
  unknown(stat_f.model);
}

// The status fields when there is no status.
void status_unknown() {
  // Slot cycle, CAI and model come from the version response, but they go too, because the version
  // is asked for again after this.
  for (scr_field_type* f :
       {&stat_f.esn,          &stat_cam_f.esn,    &stat_f.slot_cycle, &stat_f.cai,
        &stat_f.model,        &stat_f.decod,      &stat_f.inter,      &stat_f.demod,
        &stat_f.sid,          &stat_f.chn,        &stat_cam_f.chn,    &stat_f.code,
        &stat_cam_f.code,     &stat_f.nid,        &stat_f.locaid,     &stat_f.rssi,
        &stat_f.analog_power, &stat_f.word_syncs, &stat_f.corrected,  &stat_f.bad_frames}) {
    unknown(*f);
  }
  blank(stat_compiled_txt, 17);
  blank(stat_released_txt, 17);
  blank(stat_scm_txt, 8);
  blank(stat_analog_txt, 15);
  blank(stat_digital_txt, 15);
  blank(stat_entry_txt, 20);
  blank(stat_state_txt, 14);
  blank(stat_cell_txt, 8);
  blank(stat_frames_txt, 5);
  set_text(stat_mode_txt, kRfModes[3]);
  // With this at 0, the next status that arrives has update_status fetch the version again.
  version_known = 0;
}

// Date text: 11 date characters, a blank, the first 5 time characters.
template <size_t N>
void date_text(char (&dst)[N], const poll_rsp& r, size_t date_off, size_t time_off) {
  // Date and time stand or fall together: if either is cut off, the whole 17-character text is
  // blank. dst needs room for 18. "Dec 10 1996" and "14:05:33" give "Dec 10 1996 14:05", without
  // the seconds.
  if (!r.has(date_off, 11) || !r.has(time_off, 5)) {
    blank(dst, 17);
    return;
  }
  copy_chars(dst, r, date_off, 11);
  dst[11] = ' ';
  copy_chars(dst + 12, r, time_off, 5);
  dst[17] = '\0';
}

// k picks the number, 0 or 1. Its MIN1 and MIN2 lie apart in the response, at 10 and 18 for number
// 0 and at 14 and 20 for number 1, and both must be present. A pair that min_to_str refuses shows
// as Unused.
template <size_t N>
void number_text(char (&dst)[N], const poll_rsp& r, int k) {
  if (!r.has(kOffMin1[k], 4) || !r.has(kOffMin2[k], 2)) {
    blank(dst, 15);
    return;
  }
  if (!min_to_str(r.u32(kOffMin1[k]), r.u16(kOffMin2[k]), dst)) set_text(dst, "Unused         ");
}

// Reads digital_mode, so the RF mode of the same response must be decoded first: entry 1 is
// MCC_CONTINUE in digital mode but ACP_HANDOFF_ANALOG in analog mode.
void entry_text(uint16_t entry) {
  const char* text = nullptr;
  if (digital_mode) {
    if (entry < std::size(kCdmaEntries)) text = kCdmaEntries[entry];
  } else if (entry < std::size(kAnalogEntries)) {
    text = kAnalogEntries[entry];
  }
  if (text) {
    set_text(stat_entry_txt, text);
  } else {
    // Beyond the tables: the number itself.
    std::snprintf(stat_entry_txt, sizeof stat_entry_txt, "%-20u", static_cast<unsigned>(entry));
  }
}

// Copies response bytes [from, from + n) into the snapshot at `at`; bytes
// beyond the response are zero.
void snap(const poll_rsp& r, size_t from, size_t n, size_t at) {
  // Nothing checks the target range, so the caller keeps at + n within kStatLogBytes. The last
  // block, 47 bytes at 76, ends exactly at 123.
  for (size_t i = 0; i < n; ++i) stat_log[at + i] = r.has(from + i, 1) ? r.u8(from + i) : 0;
}

void put16(uint8_t* p, uint16_t v) { le_put16(p, v); }

}  // namespace

// The order matters: the RF mode comes before the gauge, the CDMA state, the entry reason and the
// cell name, which all depend on digital_mode.
void update_status() {
  const uint8_t req[1] = {kCmdStatus};
  const poll_rsp r = poll_request(req, 1, kStatusBytes);
  // A sleeping handset is expected to be silent, so the screen keeps its last values; any other
  // silence marks them unknown.
  if (!r.counts()) {
    if (!poll_handset_asleep()) status_unknown();
    return;
  }
  // The decoder, interleaver and demodulator versions; 0xFF is unknown.
  const size_t ver_offs[3] = {kOffDecod, kOffInter, kOffDemod};
  // Paired by index with ver_offs, so both lists must keep the same order.
  scr_field_type* ver_fields[3] = {&stat_f.decod, &stat_f.inter, &stat_f.demod};
  for (int i = 0; i < 3; ++i) {
    if (r.has(ver_offs[i], 1) && r.u8(ver_offs[i]) != 0xFF)
      set_num(*ver_fields[i], r.u8(ver_offs[i]));
    else
      unknown(*ver_fields[i]);
  }
  // The ESN on both status screens, and the phone numbers.
  if (r.has(kOffEsn, 4)) {
    set_num(stat_f.esn, r.u32(kOffEsn));
    set_num(stat_cam_f.esn, r.u32(kOffEsn));
  } else {
    unknown(stat_f.esn);
    unknown(stat_cam_f.esn);
  }
  number_text(stat_analog_txt, r, 0);
  number_text(stat_digital_txt, r, 1);
  // The RF mode: analog or one of the digital modes.
  if (r.has(kOffRfMode, 2)) {
    // A value above 2 is stored in rf_mode but leaves the mode text and digital_mode as they were.
    rf_mode = r.u16(kOffRfMode);
    if (rf_mode == 0) {
      set_text(stat_mode_txt, kRfModes[0]);
      digital_mode = 0;
    } else if (rf_mode == 1 || rf_mode == 2) {
      set_text(stat_mode_txt, kRfModes[rf_mode]);
      digital_mode = 1;
    }
  } else {
    set_text(stat_mode_txt, kRfModes[3]);
  }
  // The RSSI graph and the SID.
  if (r.has(kOffRssi, 2)) disp_fm_rssi_graph(r.u16(kOffRssi));
  if (r.has(kOffSid, 2))
    set_num(stat_f.sid, r.u16(kOffSid));
  else
    unknown(stat_f.sid);
  // Digital only: the CDMA state and the frame quality.
  if (digital_mode) {
    if (!r.has(kOffCdmaState, 2)) {
      blank(stat_state_txt, 14);
    } else if (const uint16_t st = r.u16(kOffCdmaState); st < kCdmaStates) {
      // A state of 7 or more never gets here, which keeps the index inside the table; the text
      // then stays as it was.
      set_text(stat_state_txt, cdma_state_names[st]);
      // State 4, Traffic, gets an attribute of its own so that it stands out.
      stat_f.state.vattr = st == 4 ? 0x0C : 0x3F;
    }
    if (!r.has(kOffFrames, 1)) {
      blank(stat_frames_txt, 5);
    } else {
      // 1 is good and 0xFF means there is nothing to report; every other value counts as bad.
      const uint8_t q = r.u8(kOffFrames);
      if (q == 1)
        set_text(stat_frames_txt, "Good");
      else if (q == 0xFF)
        blank(stat_frames_txt, 5);
      else
        set_text(stat_frames_txt, "Bad ");
    }
  }
  // NID, channel and code.
  num16(r, kOffNid, stat_f.nid);
  // The channel and the code go to both status screens, so either one is current when it is
  // switched to.
  num16(r, kOffChn, stat_f.chn);
  num16(r, kOffChn, stat_cam_f.chn);
  num8(r, kOffCode, stat_f.code);
  num8(r, kOffCode, stat_cam_f.code);
  // The entry reason.
  if (r.has(kOffEntry, 2))
    entry_text(r.u16(kOffEntry));
  else
    blank(stat_entry_txt, 20);
  // Digital only: the name of the serving cell.
  if (digital_mode) {
    if (!r.has(kOffPilot, 2)) {
      blank(stat_cell_txt, 8);
    } else if (const cell_name_type* c = kv_cell_find(static_cast<int16_t>(r.u16(kOffPilot)))) {
      // At most four characters of the name, padded to eight to cover the whole text. A pilot that
      // has no cell in the table leaves the earlier name.
      std::snprintf(stat_cell_txt, sizeof stat_cell_txt, "%-8.4s", c->name);
    }
  }
  // The analog counters.
  num16(r, kOffLocaid, stat_f.locaid);
  // The same word that disp_fm_rssi_graph has drawn, here as a number.
  num16(r, kOffRssi, stat_f.rssi);
  num8(r, kOffAnalogPower, stat_f.analog_power);
  num16(r, kOffWordSyncs, stat_f.word_syncs);
  num16(r, kOffCorrected, stat_f.corrected);
  num16(r, kOffBadFrames, stat_f.bad_frames);
  // The last field must end where the requested length ends, so a changed offset that breaks this
  // stops the build.
  static_assert(kOffAnalogPower + 1 == kStatusBytes);
  // The version once, when it is not known yet.
  if (!version_known) get_mobile_ver();
}

void get_mobile_ver() {
  const uint8_t req[1] = {kCmdVersion};
  const poll_rsp r = poll_request(req, 1, kVersionBytes);
  if (!r.counts()) {
    if (!poll_handset_asleep()) version_unknown();
    return;
  }
  // Set for a short answer too: what it lacked stays blank or unknown and is not asked for again
  // until status_unknown clears this.
  version_known = 1;
  if (r.has(kOffFirmware, 2)) {
    char d[6];
    word_to_dec(r.u16(kOffFirmware), d, 5, '0');
    // The first of the five digits is dropped and a point set in the middle: 271 becomes "00271"
    // and then "02.71".
    const char t[6] = {d[1], d[2], '.', d[3], d[4], '\0'};
    set_text(stat_software_txt, t);
  } else {
    blank(stat_software_txt, 5);
  }
  if (r.has(kOffVerDir, 8)) {
    copy_chars(stat_version_dir_txt, r, kOffVerDir, 8);
    stat_version_dir_txt[8] = '\0';
  } else {
    blank(stat_version_dir_txt, 8);
  }
  date_text(stat_compiled_txt, r, kOffCompDate, kOffCompTime);
  date_text(stat_released_txt, r, kOffRelDate, kOffRelTime);
  if (r.has(kOffScm, 1)) {
    const uint8_t scm = r.u8(kOffScm);
    // The highest bit comes first, so 0xA5 reads "10100101".
    for (int b = 0; b < 8; ++b) stat_scm_txt[b] = (scm >> (7 - b)) & 1 ? '1' : '0';
    stat_scm_txt[8] = '\0';
  } else {
    blank(stat_scm_txt, 8);
  }
  num8(r, kOffSlot, stat_f.slot_cycle);
  num8(r, kOffCai, stat_f.cai);
  num8(r, kOffModel, stat_f.model);
  if (r.has(kOffVocMajor, 2)) {
    char mj[2], mn[2];
    word_to_dec(r.u8(kOffVocMajor), mj, 2, '0');
    word_to_dec(r.u8(kOffVocMinor), mn, 2, '0');
    const char t[6] = {mj[0], mj[1], '.', mn[0], mn[1], '\0'};
    set_text(stat_voc_txt, t);
  } else {
    blank(stat_voc_txt, 5);
  }
  static_assert(kOffVocMinor + 1 == kVersionBytes);
}

// Silence shows Unknown here even when the handset sleeps, unlike in the other two polls.
void update_phone_state() {
  const uint8_t req[1] = {kCmdPhoneState};
  const poll_rsp r = poll_request(req, 1, kPhoneStateBytes);
  if (!r.has(1, 1)) {
    set_text(stat_phone_state_txt, kUnknownState);
    unknown(stat_f.phone_state);
    return;
  }
  const uint8_t b = r.u8(1);
  // Bit 7 picks the table and the rest is the index: 0x86 is CDMA Conversation, 0x06 Analog
  // Conversation.
  const unsigned st = b & 0x7F;
  if (b & 0x80) {
    // 0x8E is state 14, one past the CDMA table: the text and its flag stay as they were.
    if (st >= std::size(kCdmaPhoneStates)) return;
    set_text(stat_phone_state_txt, kCdmaPhoneStates[st]);
  } else {
    if (st >= std::size(kAnalogStates)) return;
    set_text(stat_phone_state_txt, kAnalogStates[st]);
  }
  scr_clr_flag(&stat_f.phone_state, kFlUnknown);
}

// The stamps fill bytes 4 to 11 and 12 to 19 of the snapshot, between the record code and the log
// mask.
void stat_log_set_stamps(const qword& first, const qword& latest) {
  qw_to_bytes(first, stat_log + 4);
  qw_to_bytes(latest, stat_log + 12);
}

// Response bytes 1 to 52 of the version go to 24 to 75 of the snapshot, without the command byte
// in front and the vocoder bytes at the end. If no answer counts, that part keeps what an earlier
// call put there.
void log_status_func() {
  const uint8_t ver[1] = {kCmdVersion};
  poll_rsp r = poll_request(ver, 1, kVersionBytes);
  if (r.counts()) {
    snap(r, 1, 11, 24);
    snap(r, 12, 8, 35);
    snap(r, 20, 11, 43);
    snap(r, 31, 8, 54);
    snap(r, 39, 8, 62);
    snap(r, 47, 6, 70);
  }
  const uint8_t st[1] = {kCmdStatus};
  // From here r is the status answer, and the r.counts() tests below refer to it, not to the
  // version.
  r = poll_request(st, 1, kStatusBytes);
  if (r.counts()) snap(r, 1, 47, 76);
  le_put32(stat_log + 20, log_mask_g);
  if (log_status_ind && r.counts()) {
    // MIN1 of number 1, or of number 0 when number 1 has none.
    uint32_t min1 = r.has(kOffMin1[1], 4) ? r.u32(kOffMin1[1]) : 0;
    if (min1 == 0 && r.has(kOffMin1[0], 4)) min1 = r.u32(kOffMin1[0]);
    // orig_min1 has the form "555-1234", so the last four digits start at index 4. When the
    // conversion fails, phone_min keeps its earlier value.
    if (min1_to_str(min1, orig_min1)) {
      std::memcpy(phone_min, orig_min1 + 4, 4);
      phone_min[4] = '\0';
    }
  }
}

int log_status_save_func(const char* path) {
  // Length and code are written at each save, low byte first, so nothing else has to prepare the
  // first four bytes.
  put16(stat_log, kStatLogBytes);
  put16(stat_log + 2, kStatLogCode);
  // The x makes fopen fail when the path exists, in one step with creating it, so no other log can
  // be overwritten in between.
  std::FILE* f = std::fopen(path, "wbx");
  if (f == nullptr) return 0;
  const size_t n = std::fwrite(stat_log, 1, kStatLogBytes, f);
  // Closed whatever fwrite returned, and checked, because buffered bytes may reach the disk, and
  // fail there, only at the close.
  const bool closed = std::fclose(f) == 0;
  if (n == kStatLogBytes && closed) return 1;
  // The file is ours (made just now): a full disk leaves no empty log behind.
  std::remove(path);
  return 0;
}
