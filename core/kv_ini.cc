/*
 * Turns the lines of kv.ini and the command line arguments into the program's global settings. The
 * file is read in pieces of at most 128 characters; each is cut into tokens, its first token
 * looked up as a tag, and the value checked before a setter or a global takes it. Ordinary
 * mistakes are reported and reading goes on, while a bad multi-drop address ends the program. A
 * single setting can also be applied through the same path, with its message handed back instead
 * of printed. The command line writes the same settings directly, so it overrides the file only
 * when processed after it.
 */
#include "core/kv_ini.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/settings.h"
#include "platform/exit.h"
#include "screen/kv_note.h"

namespace {

// These values are the row numbers findtag returns from kIniTags, so both must keep the same
// order. Tags from kTagHandsetPort on take the whole rest of the line as their value; a new tag
// with a one-word value belongs before it.
enum IniTag : int {
  kTagModel,
  kTagAsyncBaudrate,
  kTagGps,
  kTagWillow,
  kTagMonoPad,
  kTagSleep,
  kTagMultiAddr,
  kTagProtocol,
  kTagHandsetPort,
  kTagNavPort,
  kTagLogStore,
  kTagNavUnit,
};

constexpr size_t kPieceChars = 128;

// The link numbers are also the row numbers of kProtocols: "async" is row 2, which is kLinkAsync.
constexpr uint16_t kLinkSdlc = 0;
constexpr uint16_t kLinkMonosync = 1;
constexpr uint16_t kLinkAsync = 2;
constexpr uint16_t kLinkKvc = 3;
constexpr int kLinkUnchanged = -1;

struct ini_model_type {
  const char* name;
  uint16_t model;
  int link;              // kLinkUnchanged leaves the link alone
  bool unless_link_set;  // only when no earlier line chose a link
};

// Row order decides what an abbreviation means, because the first match wins: "cedar" selects
// cedar1, and "m" selects mobile.
constexpr ini_model_type kModels[] = {
    {"mobile", 0, kLinkSdlc, true},   {"portable", 1, kLinkMonosync, false},
    {"kv_lite", 0, kLinkAsync, true}, {"cedar1", 2, kLinkUnchanged, false},
    {"cedar2", 3, kLinkAsync, false}, {"rowan", 4, kLinkAsync, false},
    {"larch", 5, kLinkKvc, false},
};
// The row number is what set_async_baudrate gets, so 38.4k is 2, as in the command line's A
// option. "1" alone means 19.2k, the first row that starts with it.
constexpr const char* kBaudrates[] = {"9.6k", "19.2k", "38.4k", "57.6k", "115.2k"};
constexpr const char* kProtocols[] = {"sdlc", "monosync", "async", "kvc"};
constexpr const char* kSleepValues[] = {"off", "on"};
constexpr const char* kSearch[] = {"search"};

// The log store's capacity is kept in bytes in 32 bits.
constexpr uint32_t kLogStoreMaxKib = 0xFFFFFFFFu / 1024;

constexpr const char* kUsage[] = {
    "Usage:  kv [options]",
    "  v  -> use NTSC video",
    "  l  -> prompt for logfile name at exit",
    "  t  -> use with toshiba laptops",
    "  p  -> use with portable...monosync 38.4k",
    "  g  -> use the GPS for position logging",
    "  g2 -> use the GPS in timed reporting mode, no poll & resp",
    "  a  -> The kv lite version...async serial 38.4k ",
    "  m  -> The kv lite version...async serial 19.2k ",
    "  c  -> The kv lite version...async serial  9.6k ",
    "  s  -> Turn on the sleep mode",
    "  i1 -> use with CEDAR1 in monosync communication mode",
    "  2  -> use with 200 mW phone",
    "  n  -> use with Juniper (ROWAN) in async comm. mode",
};

// The file being read, so that ini_fatal can close it.
FILE* ini_file = nullptr;
// While ini_apply_setting runs: the message of a bad setting, instead of printing it.
const char** ini_caught = nullptr;

[[noreturn]] void ini_end(int status) {
  std::fflush(ini_out());
  platform_exit(status);
}

// NUL counts as a delimiter, so a NUL byte inside a piece separates tokens instead of ending the
// piece.
bool is_delimiter(char c) {
  return c == ' ' || c == '\t' || c == '=' || c == ':' || c == '\r' || c == '\n' || c == '\0';
}

void lower_in_place(char* text) {
  for (; *text != '\0'; ++text)
    *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

// The two overloads let match_keyword search both plain keyword lists and the model table.
const char* name_of(const char* keyword) { return keyword; }
const char* name_of(const ini_model_type& row) { return row.name; }

// Index of the first row whose keyword begins with text (lower-cased in
// place), or -1.
template <typename Row, size_t N>
int match_keyword(char* text, const Row (&rows)[N]) {
  lower_in_place(text);
  size_t n = std::strlen(text);
  for (size_t i = 0; i < N; ++i) {
    // Only the length of text is compared, so any beginning of a keyword matches but a longer word
    // does not. Empty text would match row 0; tokens from IniTokens are never empty.
    if (std::strncmp(name_of(rows[i]), text, n) == 0) return static_cast<int>(i);
  }
  return -1;
}

// One piece of a line: at most 128 characters, NUL bytes kept as they came.
struct IniPiece {
  char text[kPieceChars + 1];
  size_t len;
};

// Reads the next piece; false at end of file. The newline is dropped; a line of
// exactly 128 characters is one piece, not a piece and an empty one.
bool read_piece(FILE* file, IniPiece& piece) {
  // An empty line still gives a piece, of length 0, and returns true; false comes only when
  // nothing is left to read.
  piece.len = 0;
  int c = std::getc(file);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    piece.text[piece.len++] = static_cast<char>(c);
    if (piece.len == kPieceChars) {
      // A full piece looks one character ahead. A newline there belongs to this line and is
      // swallowed; anything else goes back, so a line of 130 characters gives pieces of 128 and 2.
      int next = std::getc(file);
      if (next != '\n' && next != EOF) std::ungetc(next, file);
      break;
    }
    c = std::getc(file);
  }
  piece.text[piece.len] = '\0';
  return true;
}

// Cuts the piece into tokens without changing it; each token is copied out
// NUL-terminated.
class IniTokens {
 public:
  // Keeps a reference to the piece, which must outlive this object.
  explicit IniTokens(const IniPiece& piece) : piece_(piece) {}

  // The next token into out, or false when there is none.
  bool next(char (&out)[kPieceChars + 1]) {
    while (pos_ < piece_.len && is_delimiter(piece_.text[pos_])) ++pos_;
    if (pos_ == piece_.len) return false;
    size_t start = pos_;
    while (pos_ < piece_.len && !is_delimiter(piece_.text[pos_])) ++pos_;
    // A token is at most as long as the piece, so it fits in out with its NUL.
    std::memcpy(out, piece_.text + start, pos_ - start);
    out[pos_ - start] = '\0';
    return true;
  }

  // The rest of the piece after the last token: blanks, one "=" or ":" and
  // blanks removed in front, blanks and line ends behind; it ends at a NUL.
  std::string rest() const {
    // Works on a copy of the position, so calling this does not consume anything. After the tag in
    // "handset_port = sim" it returns "sim"; blanks inside the value are kept.
    size_t b = pos_;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (b < piece_.len && blank(piece_.text[b])) ++b;
    // Just one separator is dropped, so a value may itself begin with "=" or ":".
    if (b < piece_.len && (piece_.text[b] == '=' || piece_.text[b] == ':')) ++b;
    while (b < piece_.len && blank(piece_.text[b])) ++b;
    size_t e = b;
    while (e < piece_.len && piece_.text[e] != '\0') ++e;
    while (e > b && (blank(piece_.text[e - 1]) || piece_.text[e - 1] == '\r')) --e;
    return std::string(piece_.text + b, e - b);
  }

 private:
  const IniPiece& piece_;
  size_t pos_ = 0;
};

// A whole token as a decimal number with an optional sign; nothing else.
std::optional<long long> parse_decimal(const char* text) {
  const char* p = text;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // A sign with no digits is not a number.
  if (*p == '\0') return std::nullopt;
  long long value = 0;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    value = value * 10 + (*p - '0');
    // Pinning after each digit also keeps value far from overflowing, even for a token of 128
    // digits.
    if (value > 0xFFFFFFFFLL) value = 0x100000000LL;  // saturate: out of every range here
  }
  return negative ? -value : value;
}

// What the lines read so far have chosen. It lasts for one file, or for one call of
// ini_apply_setting.
struct IniState {
  bool model_given = false;
  bool link_given = false;
};

void set_link(IniState& state, uint16_t link) {
  set_kv_sio_mode(link);
  state.link_given = true;
}

void apply_model(IniState& state, const ini_model_type& m) {
  set_kv_model(m.model);
  state.model_given = true;
  // With "protocol monosync" before "model mobile" the link stays monosync, but "model portable"
  // sets its own link whatever came before. A model that leaves the link alone does not set
  // link_given either.
  if (m.link == kLinkUnchanged || (m.unless_link_set && state.link_given)) return;
  set_link(state, static_cast<uint16_t>(m.link));
}

void apply_multi_addr(char* value, int line) {
  if (match_keyword(value, kSearch) == 0) {
    hdlc_addr_search_status = 1;
    return;
  }
  // A number switches the address search off. 0 then clears multi_ok and keeps the old address; 1
  // to 255 becomes the new one.
  hdlc_addr_search_status = 0;
  std::optional<long long> addr = parse_decimal(value);
  if (!addr || *addr < 0 || *addr > 255) ini_fatal("Multi-drop address out of range (1-255)", line);
  if (*addr == 0) {
    multi_ok = 0;
  } else {
    tx_hdlc_addr_g = static_cast<uint8_t>(*addr);
  }
}

// "nmea" and an optional rate.
void apply_nav_unit(const std::string& value, int line) {
  // Without a blank this is npos, and substr then takes the whole value as the unit. Unlike the
  // keywords, the unit must be written out in full, in either case.
  const size_t blank = value.find_first_of(" \t");
  std::string unit = value.substr(0, blank);
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit != "nmea") {
    ini_fail("Invalid navigation unit", line);
    return;
  }
  uint32_t rate = 4800;
  if (blank != std::string::npos) {
    const size_t at = value.find_first_not_of(" \t", blank);
    if (at != std::string::npos) {
      // The whole remainder must be one number, so more words after the rate make it invalid.
      std::optional<long long> r = parse_decimal(value.c_str() + at);
      if (!r || *r < 50 || *r > 19200) {
        ini_fail("Invalid navigation unit rate", line);
        return;
      }
      rate = static_cast<uint32_t>(*r);
    }
  }
  // Set only after unit and rate have both passed, so a refused line changes neither.
  nav_nmea = 1;
  nav_nmea_rate = rate;
}

void apply_platform_tag(int tag, const std::string& value, int line) {
  if (value.empty()) {
    ini_fail("Syntax error", line);
    return;
  }
  if (tag == kTagHandsetPort) {
    // Port names are stored as written, without lower-casing.
    handset_port = value;
  } else if (tag == kTagNavPort) {
    nav_port = value;
  } else if (tag == kTagNavUnit) {
    apply_nav_unit(value, line);
  } else {
    // The remaining tag is kTagLogStore. The largest size accepted is 4194303 KiB, which is
    // 4294966272 bytes and still fits 32 bits.
    std::optional<long long> kib = parse_decimal(value.c_str());
    if (!kib || *kib < 1 || *kib > kLogStoreMaxKib) {
      ini_fail("Invalid log store size", line);
      return;
    }
    log_store_kib = static_cast<uint32_t>(*kib);
  }
}

void handle_piece(const IniPiece& piece, int line, IniState& state) {
  IniTokens tokens(piece);
  char tag_text[kPieceChars + 1];
  // Blank lines and comments end here. A semicolon starts a comment only as the first character of
  // the first token.
  if (!tokens.next(tag_text) || tag_text[0] == ';') return;
  int tag = findtag(tag_text);
  if (tag == kIniTagCount) {
    ini_fail("Unrecognized tag", line);
    return;
  }
  // This tag and the next take no value; whatever follows them on the line is ignored.
  if (tag == kTagGps) {
    is_gps = 1;
    return;
  }
  if (tag == kTagWillow) {
    is_geo = 1;
    return;
  }
  if (tag >= kTagHandsetPort) {
    apply_platform_tag(tag, tokens.rest(), line);
    return;
  }

  char value[kPieceChars + 1];
  if (!tokens.next(value)) {
    // A missing multi-drop address does not return from here, unlike a missing value for the other
    // tags.
    if (tag == kTagMultiAddr) ini_fatal("Syntax error: multi addr ", line);
    ini_fail("Syntax error", line);
    return;
  }
  int k = 0;
  switch (tag) {
    case kTagModel:
      k = match_keyword(value, kModels);
      if (k < 0) {
        ini_fail("Invalid model", line);
      } else {
        apply_model(state, kModels[k]);
      }
      break;
    case kTagAsyncBaudrate:
      k = match_keyword(value, kBaudrates);
      if (k < 0) {
        ini_fail("Invalid baudrate", line);
      } else {
        set_async_baudrate(static_cast<uint16_t>(k));
      }
      break;
    case kTagMonoPad:
      break;  // accepted; the number has no effect
    case kTagSleep:
      k = match_keyword(value, kSleepValues);
      // An unknown word leaves sleep_status as it was, without a message.
      if (k >= 0) sleep_status = static_cast<uint8_t>(k);
      break;
    case kTagMultiAddr:
      apply_multi_addr(value, line);
      break;
    case kTagProtocol:
      k = match_keyword(value, kProtocols);
      if (k < 0) {
        ini_fail("Invalid protocol", line);
      } else {
        set_link(state, static_cast<uint16_t>(k));
      }
      break;
    default:
      break;
  }
}

void print_usage() {
  for (const char* line : kUsage) std::fprintf(ini_out(), "%s\n", line);
}

}  // namespace

// Lower-cases token in place and accepts abbreviations. No match gives kIniTagCount, not -1.
int findtag(char* token) {
  int k = match_keyword(token, kIniTags);
  return k < 0 ? kIniTagCount : k;
}

FILE* ini_messages = nullptr;

FILE* ini_out() { return ini_messages != nullptr ? ini_messages : stdout; }

void ini_fail(const char* message, int line) {
  // Under ini_apply_setting the bare message goes to the caller, without file name or line number.
  if (ini_caught != nullptr) {
    *ini_caught = message;
    return;
  }
  char text[kNoteLen + 1];
  std::snprintf(text, sizeof text, "kv.ini:  %s, line: %d", message, line);
  if (ini_messages != nullptr) {
    std::fprintf(ini_messages, "%s\n", text);
  } else {
    note_startup(text);  // printed, and shown again once the screen is up
  }
}

void ini_fatal(const char* message, int line) {
  // The message ends its line, so the shell's prompt starts on a line of its own.
  std::fprintf(ini_out(), "Fatal initialization error in kv.ini:\n  %s, line: %d\n", message, line);
  // Null when no file is being read, for example when a single setting is applied.
  if (ini_file != nullptr) {
    std::fclose(ini_file);
    ini_file = nullptr;
  }
  ini_end(1);
}

bool ini_read_file(const char* path) {
  ini_file = std::fopen(path, "r");
  // A folder of that name opens but cannot be read: it is no settings file.
  struct stat st {};
  if (ini_file != nullptr && fstat(fileno(ini_file), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(ini_file);
    ini_file = nullptr;
  }
  if (ini_file == nullptr) {
    std::fprintf(ini_out(), "Warning:  Missing kv.ini file\n");
    std::fprintf(ini_out(), "Continue?  y/n: ");
    std::fflush(ini_out());
    // Only a lower-case n stops the program; any other answer, or end of input, carries on without
    // the file.
    if (std::getchar() == 'n') ini_end(0);
    return false;
  }
  IniState state;
  IniPiece piece;
  int line = 0;
  while (read_piece(ini_file, piece)) handle_piece(piece, ++line, state);
  std::fclose(ini_file);
  ini_file = nullptr;
  // True only when the file settled both the model and the link. "model mobile" alone does, since
  // it brings a link; "model cedar1" alone does not.
  return state.model_given && state.link_given;
}

const char* ini_apply_setting(const char* tag, const char* value) {
  IniPiece piece;
  const int n = std::snprintf(piece.text, sizeof piece.text, "%s %s", tag, value);
  // snprintf returns the length the full text would have had, so it is cut to what the buffer
  // really holds.
  piece.len = n < 0 ? 0 : std::min(static_cast<size_t>(n), kPieceChars);
  piece.text[piece.len] = '\0';
  const char* message = nullptr;
  ini_caught = &message;
  // A fresh state: links chosen by earlier calls or by the file are not remembered, so "model
  // mobile" sets its link here. Only ini_fail messages are caught; ini_fatal still ends the
  // program.
  IniState state;
  handle_piece(piece, 1, state);
  ini_caught = nullptr;
  return message;
}

bool ini_init_from_file() { return ini_read_file("kv.ini"); }

int proc_cmd_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Options are told apart by their first letter in either case, with no leading dash: "g2" and
    // "G2" are the same, while "-g" is invalid.
    char first = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0])));
    char second = arg[0] == '\0' ? '\0' : arg[1];
    switch (first) {
      case '2':
        twohund_mw = 1;
        break;
      case 'A':
        set_kv_sio_mode(kLinkAsync);
        set_async_baudrate(2);
        break;
      case 'C':
        set_kv_sio_mode(kLinkAsync);
        set_async_baudrate(0);
        break;
      case 'M':
        set_kv_sio_mode(kLinkAsync);
        set_async_baudrate(1);
        break;
      case 'G':
        is_gps = 1;
        if (second == '2') gps_rx_only = 1;
        break;
      case 'I':
        if (second == '1') {
          // Unlike the cedar1 row of kModels, this option also sets the link.
          set_kv_model(2);
          set_kv_sio_mode(kLinkMonosync);
        }
        break;
      case 'L':
        logname = 1;
        break;
      case 'N':
        set_kv_model(4);
        set_kv_sio_mode(kLinkAsync);
        break;
      case 'O':
        break;  // accepted, no effect
      case 'P':
        set_kv_model(1);
        set_kv_sio_mode(kLinkMonosync);
        break;
      case 'S':
        sleep_status = 1;
        break;
      case 'T':
        is_toshiba = 1;
        break;
      case 'V':
        is_geo = 1;
        break;
      case '?':
        print_usage();
        // ini_end does not return, so control never runs on into the default case.
        ini_end(0);
      default:
        std::fprintf(ini_out(), "Invalid command line argument\n");
        print_usage();
        ini_end(0);
    }
  }
  return argc;
}
