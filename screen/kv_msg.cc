/*
 * Polls the handset for debug messages, turns each one into a fixed-width line and puts it at the
 * bottom of the messages screen and, while logging is on, at the end of the log file. Each step of
 * msg_func sends the chosen minimum level and hands what passes the filter to show_message, which
 * updates the counters, obeys a clear request or has build_line decode the bytes. Format strings
 * go through msg_format_expand. msg_log and msg_save_status change together. The line fields need
 * their buffers before the first message arrives, because scroll_lines writes through their data
 * pointers.
 */
#include "screen/kv_msg.h"

#include <algorithm>
#include <cstring>

#include "core/kv_poll.h"
#include "core/le_bytes.h"
#include "nv/kv_misc.h"
#include "screen/kv_field.h"
#include "screen/kv_time.h"

uint16_t level_cnt = 0;
// The last entry equals kMsgLevelNone, on which msg_func returns before sending, so 255 never goes
// out as a minimum.
const uint16_t level_check[kMsgLevels] = {0, 1, 2, 3, 4, 255};
uint8_t msg_save_status = 0;
std::FILE* msg_log = nullptr;

namespace {

constexpr uint8_t kCmdMsg = 0x1F;
constexpr int kMsgsPerStep = 5;
constexpr const char* kMsgLogName = "msg.log";
constexpr const char* kLevelNames[kMsgLevels] = {"LOW   ", "MED   ", "HIGH  ",
                                                 "ERROR ", "FATAL ", "NONE  "};
constexpr uint8_t kLevelColours[kMsgLevels] = {7, 3, 6, 5, 4, 0};
constexpr char kLevelLetters[] = "LMHEF";
// A message with exactly these three arguments asks for the list to be blanked.
constexpr uint32_t kClearArgs[3] = {0xFFFFFF0F, 0xFFFFFF1F, 0xFFFFFF2F};

// Response layout.
constexpr size_t kOffWaiting = 1, kOffDropped = 3, kOffTotal = 7, kOffLevel = 11, kOffFile = 12,
                 kFileChars = 13, kOffLine = 25, kOffFormat = 27, kOffArgs = 67, kOffTime = 79;
// The file name is padded to this width but not cut to it; a longer name shifts the rest of the
// line right.
constexpr size_t kNameCols = 9;
constexpr uint16_t kMsgRspBytes = 87;

bool dropped_known = false;  // the first message after start only remembers the count
uint32_t dropped_seen = 0;

uint8_t line_attr(uint8_t level) {
  switch (level) {
    case 0:
      return 15;
    case 1:
      return 11;
    case 2:
      return 14;
    case 3:
      return 13;
    case 4:
      return 12;
    case kMsgLevelNone:
      return 9;
    default:
      return 7;
  }
}

// A character from the handset, as the screen may show it.
char shown(uint8_t c) { return c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c); }

void show_log_state(const char* text, uint8_t attr) {
  std::strcpy(msg_log_txt, text);
  fld_msg_log.vattr = attr;
}

void log_off() {
  if (msg_log) std::fclose(msg_log);
  msg_log = nullptr;
  msg_save_status = 0;
  show_log_state("OFF ", 0x07);
}

// Callers come here only with logging off, since the assignment would lose a file still open.
// After a failure the status stays 0, so the next key press tries again.
void log_open(const char* mode) {
  msg_log = std::fopen(kMsgLogName, mode);
  if (msg_log == nullptr) {
    msg_save_status = 0;
    show_log_state("Bad  ", 0x0C);
    return;
  }
  msg_save_status = 1;
  show_log_state("ON ", 0x0F);
}

// Moves every line up one row; the bottom row gets the old top row's buffer.
char* scroll_lines(uint8_t attr) {
  // Saved before the loop overwrites it. Only pointers move, so no text is copied and each row
  // keeps a buffer of its own.
  const uintptr_t top = msg_line_fields[0].data;
  for (int i = 0; i + 1 < kTextLines; ++i) {
    msg_line_fields[i].data = msg_line_fields[i + 1].data;
    msg_line_fields[i].vattr = msg_line_fields[i + 1].vattr;
  }
  scr_field_type& bottom = msg_line_fields[kTextLines - 1];
  bottom.data = top;
  bottom.vattr = attr;
  char* text = reinterpret_cast<char*>(top);
  std::memset(text, ' ', kTextLineChars);
  text[kTextLineChars] = '\0';
  return text;
}

// One message as the line the messages screen shows, 74 characters.
void build_line(const poll_rsp& r, uint8_t level, char* text) {
  size_t col = 0;
  // Drops whatever passes the right edge, so the steps below need no width checks. With a
  // 13-character name the format text starts at column 36, leaving room for 38 of its 39
  // characters.
  auto put = [&](char c) {
    if (col < kTextLineChars) text[col++] = c;
  };
  for (size_t i = 0; i < kFileChars && r.has(kOffFile + i, 1); ++i) {
    const uint8_t c = r.u8(kOffFile + i);
    if (c == '.' || c == '\0') break;
    put(shown(c));
  }
  while (col < kNameCols) put(' ');
  put(level < 5 ? kLevelLetters[level] : '?');
  put(' ');
  put(' ');
  char digits[4];
  if (r.has(kOffLine, 2)) {
    word_to_dec(r.u16(kOffLine), digits, 4, '0');
  } else {
    std::memset(digits, '?', 4);
  }
  for (char c : digits) put(c);
  put(' ');
  put(' ');
  char when[18];
  uint16_t frac = 0;
  // Positions 9 to 16 of the formatted time hold hh:mm:ss, after the date.
  if (r.has(kOffTime, 8) && cdma_time_format(qw_from_bytes(r.p + kOffTime), when)) {
    cdma_time_secs(qw_from_bytes(r.p + kOffTime), &frac);
    for (int i = 9; i < 17; ++i) put(when[i]);
    put('.');
    char ms[3];
    // frac counts 1/1600 s, so milliseconds are frac * 1000 / 1600 = frac * 5 / 8: 400 gives 250.
    word_to_dec(static_cast<uint16_t>(frac * 5 / 8), ms, 3, '0');
    for (char c : ms) put(c);
  } else {
    for (int i = 0; i < 12; ++i) put('?');
  }
  put(' ');
  put(' ');
  char format[kMsgFmtChars] = {};
  size_t fmt_len = 0;
  while (fmt_len < kMsgFmtChars && r.has(kOffFormat + fmt_len, 1)) {
    format[fmt_len] = static_cast<char>(r.u8(kOffFormat + fmt_len));
    ++fmt_len;
  }
  uint32_t args[3] = {};
  int nargs = 0;
  // Counts only arguments received whole: a response of 71 bytes holds one.
  while (nargs < 3 && r.has(kOffArgs + 4 * nargs, 4)) {
    args[nargs] = r.u32(kOffArgs + 4 * nargs);
    ++nargs;
  }
  char expanded[kMsgFmtChars];
  msg_format_expand(expanded, format, fmt_len, args, nargs);
  // Filtered after expansion, because %c can also produce a control character or a zero.
  for (size_t i = 0; i < kMsgFmtChars - 1; ++i) put(shown(static_cast<uint8_t>(expanded[i])));
  while (col < kTextLineChars) put(' ');
  text[kTextLineChars] = '\0';
}

void write_dropped_line(uint32_t diff) {
  char n[4];
  // Four digits only: 12345 lost messages show as 2345. The array has no closing zero, hence the
  // %.4s below.
  word_to_dec(static_cast<uint16_t>(diff % 10000), n, 4, '0');
  std::fprintf(msg_log, "------- Dropped %.4s messages -------\n", n);
  std::fflush(msg_log);
}

// One message that arrived: the counters, the dropped count, the clear
// request, the line on the messages screen and in the message log.
void show_message(const poll_rsp& r, uint8_t level) {
  // Must come before the clear check, since err_clear sets this attribute back to 0.
  fld_mobile_msgs.vattr = 0x8C;
  if (r.has(kOffTotal, 4)) msg_total_value = r.u32(kOffTotal);
  if (r.has(kOffDropped, 4)) {
    const uint32_t dropped = r.u32(kOffDropped);
    if (!dropped_known) {
      dropped_known = true;
    } else if (dropped != dropped_seen && msg_save_status && msg_log) {
      // Written ahead of the message itself, so the gap stands in its right place in the log.
      write_dropped_line(dropped - dropped_seen);
    }
    // Kept current with logging off too, so switching it on later does not report earlier losses.
    dropped_seen = dropped;
    msg_dropped_value = dropped;
  }
  if (r.has(kOffArgs, 12) && r.u32(kOffArgs) == kClearArgs[0] &&
      r.u32(kOffArgs + 4) == kClearArgs[1] && r.u32(kOffArgs + 8) == kClearArgs[2]) {
    err_clear(0);
    return;
  }
  char* text = scroll_lines(line_attr(level));
  build_line(r, level, text);
  if (msg_save_status && msg_log) msg_write(text);
}

}  // namespace

void msg_init() { msg_level_show(); }

void msg_func(int paused) {
  if (paused || level_cnt >= kMsgLevels) return;
  const uint16_t min = level_check[level_cnt];
  if (min == kMsgLevelNone) return;
  uint8_t req[3] = {kCmdMsg};
  le_put16(req + 1, min);
  poll_rsp r = poll_request(req, sizeof req, kMsgRspBytes);
  // Having the level byte means the waiting count before it has arrived as well.
  if (!r.has(kOffLevel, 1) || r.u16(kOffWaiting) == 0) return;
  // Taken from the first response only: 9 waiting gives five requests in this step, 2 gives two.
  const int count = std::min<int>(r.u16(kOffWaiting), kMsgsPerStep);
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      r = poll_request(req, sizeof req, kMsgRspBytes);
      if (!r.has(kOffLevel, 1)) return;
    }
    const uint8_t level = r.u8(kOffLevel);
    // A message below the level asked for, or none, is not shown.
    if (level == kMsgLevelNone || level < min) {
      // A first message that fails the filter ends the step; a later one is passed over but still
      // uses up one of the count.
      if (i == 0) return;
      continue;
    }
    show_message(r, level);
  }
}

void msg_format_expand(char* text, const char* format, size_t fmt_len, const uint32_t* args,
                       int nargs) {
  constexpr size_t kLast = kMsgFmtChars - 1;  // position of the zero
  std::memset(text, ' ', kLast);
  text[kLast] = '\0';
  size_t out = 0;
  int next_arg = 0;
  // Writes s from the output position; advances past it when kept.
  auto emit = [&](const char* s, bool keep) {
    // Text not kept leaves out where it was, so later output overwrites it: "%lq end" puts " end"
    // over the error text and gives " endlid long format string".
    size_t o = out;
    for (; *s && o < kLast; ++s) text[o++] = *s;
    if (keep) out = o;
  };
  fmt_len = std::min(fmt_len, kMsgFmtChars);
  for (size_t i = 0; i < fmt_len && format[i] != '\0'; ++i) {
    const char c = format[i];
    if (c != '%') {
      if (out < kLast) text[out++] = c;
      continue;
    }
    // A lone % at the end writes nothing: "100%" gives "100".
    if (i + 1 >= fmt_len || format[i + 1] == '\0') break;
    const char conv = format[++i];
    char num[16];
    switch (conv) {
      case 'c':
        if (next_arg >= nargs) {
          emit("invalid character", false);
        } else if (out < kLast) {
          text[out++] = static_cast<char>(args[next_arg++] & 0xFF);
        }
        break;
      case 'd':
      case 'u':
      case 'x':
        if (next_arg >= nargs) {
          emit("Invalid dec or hex num", true);
          break;
        }
        if (conv == 'x') {
          std::snprintf(num, sizeof num, "%x", static_cast<unsigned>(args[next_arg++] & 0xFFFF));
        } else {
          // The low 16 bits are taken as signed, for %u as well: 0xFFFF prints -1.
          std::snprintf(num, sizeof num, "%d",
                        static_cast<int>(static_cast<int16_t>(args[next_arg++] & 0xFFFF)));
        }
        emit(num, true);
        break;
      case 'l': {
        const char sub = i + 1 < fmt_len ? format[i + 1] : '\0';
        if (sub != 'd' && sub != 'x') {
          emit("Invalid long format string", false);
          if (sub != '\0') ++i;
          break;
        }
        ++i;
        if (next_arg >= nargs) {
          emit("Invalid hex or dec num", true);
          break;
        }
        if (sub == 'x') {
          std::snprintf(num, sizeof num, "%lx", static_cast<unsigned long>(args[next_arg++]));
        } else {
          // Narrowed to 32 bits signed first, so 0xFFFFFFFE prints -2 even where long has 64 bits.
          std::snprintf(num, sizeof num, "%ld",
                        static_cast<long>(static_cast<int32_t>(args[next_arg++])));
        }
        emit(num, true);
        break;
      }
      default:
        break;  // writes nothing, takes no argument
    }
  }
}

void msg_format_str(char* text, const char* format, uint32_t a1, uint32_t a2, uint32_t a3) {
  // The full length can be passed for a shorter string because expansion stops at its zero.
  const uint32_t args[3] = {a1, a2, a3};
  msg_format_expand(text, format, kMsgFmtChars, args, 3);
}

void msg_write(const char* line) {
  if (msg_log == nullptr) return;
  const size_t n = std::strlen(line);
  // The test keeps n - 1 from wrapping round on an empty line, which writes just the line end.
  if (n > 0) std::fwrite(line, 1, n - 1, msg_log);
  std::fputc('\n', msg_log);
  std::fflush(msg_log);
}

void err_clear(int) {
  for (auto& f : msg_line_fields) {
    // A field without a buffer is skipped, as there is nothing to write through.
    if (f.data == 0) continue;
    char* text = reinterpret_cast<char*>(f.data);
    std::memset(text, ' ', kTextLineChars);
    text[kTextLineChars] = '\0';
    f.vattr = 0;
  }
  fld_mobile_msgs.vattr = 0;
}

void msg_level_show() {
  // level_cnt can be set from outside, so it is limited here before it indexes the tables.
  const uint16_t l = std::min<uint16_t>(level_cnt, kMsgLevels - 1);
  std::strcpy(msg_level_txt, kLevelNames[l]);
  fld_msg_level.vattr = static_cast<uint8_t>(kLevelColours[l] | 0x08);
}

void msg_level(int key) {
  // The choice stops at both ends instead of wrapping; another key only redraws the field.
  if (key == '+' && level_cnt < kMsgLevels - 1) ++level_cnt;
  if (key == '-' && level_cnt > 0) --level_cnt;
  msg_level_show();
}

void msg_save_setting(int) {
  if (msg_save_status) {
    log_off();
    return;
  }
  log_open("a");
}

// While logging is on this only stops it, leaving the file as it is; a second press empties the
// file and starts again.
void msg_save_new_file(int) {
  if (msg_save_status) {
    log_off();
    return;
  }
  log_open("w");
}

int msg_save_status_on() { return msg_save_status; }

// Unlike log_off it leaves the screen field alone, and a repeated call does nothing more.
void msg_close_log() {
  if (msg_log) std::fclose(msg_log);
  msg_log = nullptr;
  msg_save_status = 0;
}
