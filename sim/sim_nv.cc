/*
 * Simulates the handset's non-volatile items as fixed 128-byte records. A read returns the record
 * written or loaded earlier, or else a default built on the spot from the item code, the index and
 * the handset's identity. Reads and writes both go through item_key, which checks the index and
 * forms the map key, code in the upper bits and index in the low 8. Load and save exchange the
 * stored records with a text file, leaving out the secret items in both directions; defaults are
 * not stored and so are not saved.
 */
#include "sim/sim_nv.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/le_bytes.h"

namespace kvsim {
namespace {

// These tables are indexed by model, and a model of 6 or more uses entry 0. Read and write limits
// differ for model 3 alone: it can read speed dials 0 to 20 but write only number 0.
constexpr uint16_t dial_read_limit[6] = {103, 100, 1, 21, 102, 1};
constexpr uint16_t dial_write_limit[6] = {103, 100, 1, 1, 102, 1};
constexpr uint16_t stack_limit[6] = {10, 10, 2, 2, 10, 2};
constexpr uint16_t name_length[6] = {10, 10, 2, 2, 12, 2};
constexpr uint16_t rowan = 4;

// Items with one record for each of four NAMs. Byte 0 of the record is the index, which is why
// their defaults start at byte 1.
bool is_nam_item(uint16_t c) {
  return (c >= 10 && c <= 39) || c == 41 || c == 43 || (c >= 51 && c <= 55) || c == 168 ||
         c == 169 || (c >= 176 && c <= 178);
}

// Calibration tables: filled with a smooth made-up curve.
bool is_table_item(uint16_t c) {
  return c == 89 || c == 91 || c == 92 || (c >= 96 && c <= 103) || c == 114 ||
         (c >= 121 && c <= 125) || (c >= 128 && c <= 140) || c == 146 || c == 147 || c == 199 ||
         (c >= 202 && c <= 206);
}

void put16(nv_data& d, size_t at, uint16_t v) { le_put16(d.data() + at, v); }
void put32(nv_data& d, size_t at, uint32_t v) { le_put32(d.data() + at, v); }
void put64(nv_data& d, size_t at, uint64_t v) { le_put64(d.data() + at, v); }
// The field is padded with spaces and has no terminating zero. Longer text is cut to the width,
// and empty text gives all spaces.
void put_text(nv_data& d, size_t at, const char* text, size_t width) {
  std::memset(d.data() + at, ' ', width);
  std::memcpy(d.data() + at, text, std::min(width, std::strlen(text)));
}

// Three digits D1 D2 D3 as the 10-bit group code (0 counts as 10).
uint16_t group_code(const char* d) {
  auto v = [](char c) { return c == '0' ? 10 : c - '0'; };
  return static_cast<uint16_t>(100 * v(d[0]) + 10 * v(d[1]) + v(d[2]) - 111);
}
// Reverses group_code: 508 picks map[5], map[0] and map[8], "619". Ten bits can also hold 1000 to
// 1023, which stand for no digits and are refused.
bool group_digits(uint32_t code, char* out) {
  if (code > 999) return false;
  constexpr const char* map = "1234567890";
  out[0] = map[code / 100];
  out[1] = map[code / 10 % 10];
  out[2] = map[code % 10];
  return true;
}

// Depends on its argument alone, so a default made with it reads the same every time.
uint64_t mix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

}  // namespace

// Characters other than digits are skipped, and exactly ten digits must remain; otherwise the
// outputs are left untouched. For 6195551000, min2 is 508 for "619", and min1 is 444 << 14 for
// "555", 1 << 10 for the thousands digit and 999 for "000", together 7276519.
bool min_from_digits(const std::string& text, uint32_t& min1, uint16_t& min2) {
  char d[10];
  size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    if (n == 10) return false;
    d[n++] = c;
  }
  if (n != 10) return false;
  min2 = group_code(d);
  const uint32_t thousands = d[6] == '0' ? 10 : static_cast<uint32_t>(d[6] - '0');
  min1 = (static_cast<uint32_t>(group_code(d + 3)) << 14) | (thousands << 10) | group_code(d + 7);
  return true;
}

std::string digits_from_min(uint32_t min1, uint16_t min2) {
  char d[10];
  // The thousands digit has 4 bits and stores 0 as 10, so a field of 0 or 11 to 15 is invalid and
  // the result is "". An all-zero min1 therefore yields no number.
  const uint32_t thousands = (min1 >> 10) & 0xF;
  if (!group_digits(min2, d) || !group_digits((min1 >> 14) & 0x3FF, d + 3) || thousands < 1 ||
      thousands > 10 || !group_digits(min1 & 0x3FF, d + 7))
    return "";
  d[6] = thousands == 10 ? '0' : static_cast<char>('0' + thousands);
  return std::string(d, 10);
}

// Load and save both consult this list, so an item added here is neither written to the file nor
// accepted from it.
bool nv_is_secret(uint16_t code) {
  using namespace nv_item;
  return code == a_key || code == ssd_a || code == ssd_b || code == sec_code || code == lock_code ||
         code == fsc;
}

// Defaults and index limits follow the new identity from the next call on, but records already
// stored keep their contents and still take precedence.
void nv_store::set_identity(const nv_identity& id) { id_ = id; }

bool nv_store::item_key(uint16_t code, uint8_t index, uint32_t& key) const {
  if (code >= nv_item::count) return false;
  const uint16_t model = id_.model < 6 ? id_.model : 0;
  uint16_t limit = 0;  // 0: not indexed
  if (is_nam_item(code))
    limit = 4;
  else if (code == nv_item::speed_dial)
    limit = dial_read_limit[model];
  else if (code == nv_item::stack)
    limit = stack_limit[model];
  else if (code == nv_item::page_msg || code == nv_item::err_log)
    limit = 20;
  else if (code == nv_item::sms || code == nv_item::sms_kv)
    limit = 24;
  // Code 10 with index 3 gives key 2563, and index 4 is refused. An item without an index ignores
  // the byte, since there it is ordinary data, and always gets low byte 0.
  if (limit != 0 && index >= limit) return false;
  key = (static_cast<uint32_t>(code) << 8) | (limit != 0 ? index : 0);
  return true;
}

nv_data nv_store::make_default(uint16_t code, uint8_t index) const {
  using namespace nv_item;
  nv_data d{};
  const uint16_t model = id_.model < 6 ? id_.model : 0;
  const size_t name_len = name_length[model];
  uint32_t dummy = 0;
  // Writes the index into byte 0 of an indexed item. For other items the key's low byte is 0, so a
  // nonzero index never gets in, and the cases below are free to set byte 0.
  if (item_key(code, index, dummy) && (dummy & 0xFF) == index) d[0] = index;
  if (is_table_item(code)) {
    // Values stay within 0x40 to 0xBF: for code 89, byte 12 is 0x40 + 125 = 0xBD, and byte 13
    // wraps round to 0x40.
    for (size_t i = 0; i < 128; ++i) d[i] = static_cast<uint8_t>(0x40 + (i * 3 + code) % 0x80);
    return d;
  }
  const bool nam0 = index == 0;
  switch (code) {
    case esn:
      put32(d, 0, id_.esn);
      break;
    case 1:
      // Folds the two halves of the ESN into 16 bits: 0x12345678 gives 0x5678 ^ 0x1234 = 0x444C.
      put32(d, 0, (id_.esn ^ (id_.esn >> 16)) & 0xFFFF);
      break;
    case 2:
      d[0] = 3;
      break;
    case 3:
      d[0] = 1;
      break;
    case scm:
      d[0] = 0xEA;
      break;
    case slot_cycle_index:
      d[0] = 2;
      break;
    case mob_cai_rev:
      d[0] = 2;
      break;
    case mob_firm_rev:
      put16(d, 0, 271);
      break;
    case mob_model:
      d[0] = static_cast<uint8_t>(model);
      break;
    case 9:
      put16(d, 0, 0x5AC3);
      break;
    case 11:
    case 12:
      put16(d, 1, 5);
      break;
    case 13:
    case 14:
      if (nam0) put16(d, 1, 4145);
      break;
    case 15:
    case 16:
      if (nam0) put16(d, 1, 4144);
      break;
    case 17:
      put16(d, 1, 333);
      break;
    case 18:
      put16(d, 1, 4144);
      break;
    case 19:
      put16(d, 1, 1);
      break;
    case 20:
      put16(d, 1, 283);
      put16(d, 3, 384);
      break;
    case 21:
      put16(d, 1, 691);
      put16(d, 3, 777);
      break;
    case 24:
      put16(d, 1, 0x1D0F);
      break;
    case a_key:
    case ssd_a:
    case ssd_b:
      // Derived from the ESN, so the same handset has the same keys in each run even though they
      // are not saved. The factor 7 keeps indices 0 to 3 of one code apart from those of the next.
      put64(d, 1, mix64(id_.esn * 31ULL + code * 7ULL + index));
      break;
    case 26:
    case 28:
    case 30:
      put16(d, 1, static_cast<uint16_t>(mix64(code + index)));
      break;
    case min1:
      if (nam0) {
        put32(d, 1, id_.min1[0]);
        put32(d, 5, id_.min1[1]);
      }
      break;
    case min2:
      if (nam0) {
        put16(d, 1, id_.min2[0]);
        put16(d, 3, id_.min2[1]);
      }
      break;
    case 34:
    case 35:
    case 36:
      d[1] = 1;
      d[2] = 1;
      break;
    case 37:
      d[1] = static_cast<uint8_t>(id_.min1[1] & 0xF);
      d[2] = d[1];
      break;
    case sid_nid:
      if (nam0) {
        put16(d, 17, 4145);
        put16(d, 19, 1);
      }
      break;
    case 41:
      d[1] = 1;
      break;
    case name_nam:
      put_text(d, 1, index == 0 ? "KV SIM" : "", name_len);
      break;
    case 45:
      put16(d, 0, 4145);
      break;
    case 46:
      put16(d, 0, 0x012);
      break;
    case 47:
      d[0] = 1;
      break;
    case 48:
      put16(d, 0, 0x012);
      put16(d, 2, 4145);
      put16(d, 4, 1);
      break;
    case 49:
      put16(d, 0, 4145);
      put16(d, 2, 1);
      break;
    case 51:
      put16(d, 1, 283);
      put16(d, 3, 384);
      break;
    case 52:
      put32(d, 1, 95);
      break;
    case 53:
      put32(d, 1, 1234);
      break;
    case 54:
      put32(d, 1, 56);
      break;
    case 55:
      put32(d, 1, 4321);
      break;
    case 56:
      put32(d, 0, 98765);
      break;
    case speed_dial: {
      static constexpr const char* numbers[3] = {"6195551000", "6195551001", "6195550199"};
      static constexpr const char* names[3] = {"HOME", "WORK", "VOICEMAIL"};
      const size_t at = model == rowan ? 1 : 0;  // rowan carries a status byte first
      if (index < 3) {
        d[at + 1] = 10;
        // The number takes ten bytes after its length byte: bytes 2 to 11, with the name from 34,
        // or one later on model 4. Names are cut to the model's width, so a width of 2 leaves
        // "HO".
        std::memcpy(d.data() + at + 2, numbers[index], 10);
        put_text(d, at + 34, names[index], name_len);
      }
      break;
    }
    case 59:
      for (int i = 0; i < 10; ++i) d[i] = static_cast<uint8_t>(i);
      break;
    case 60:
      d[0] = 1;
      d[1] = 5;
      break;
    case 62:
    case 63:
    case 64:
    case 65:
      d[0] = 4;
      break;
    case 66:
    case 67:
    case 69:
      d[0] = 1;
      break;
    case banner:
      put_text(d, 0, "KV-SIM", name_len);
      break;
    case 72:
      d[0] = 3;
      break;
    case 74:
      d[1] = 3;
      break;
    case 75:
      d[1] = 10;
      break;
    case 77:
      d[0] = 10;
      break;
    case lock_code:
      std::memcpy(d.data(), "0000", 4);
      break;
    case sec_code:
      // A code shorter than six characters leaves zero bytes after it.
      std::memcpy(d.data(), id_.spc.data(), std::min<size_t>(6, id_.spc.size()));
      break;
    case err_log:
      // Only the first two of the 20 slots hold an entry; the others return just their index.
      if (index == 0) {
        d[1] = 2;
        std::memcpy(d.data() + 2, "search", 6);
        put16(d, 10, 1203);
      }
      if (index == 1) {
        d[1] = 1;
        std::memcpy(d.data() + 2, "callsm", 6);
        put16(d, 10, 88);
        d[12] = 1;
      }
      break;
    case 88:
      put32(d, 0, 0x00C0FFEE);
      break;
    case 90:
    case 95:
    case 141:
    case 142:
    case 190:
    case 194:
      d[0] = 0x20;
      d[1] = 0xE0;
      break;
    case 93:
      d[0] = 3;
      break;
    case 94:
      d[0] = 0x7F;
      break;
    case 106:
      put16(d, 0, 0x0100);
      break;
    case 111:
      put16(d, 0, 600);
      break;
    case 118:
      d[0] = 1;
      break;
    case 160:
      put32(d, 0, 17);
      break;
    case 168:
      put32(d, 1, 240);
      break;
    case 170:
      put32(d, 0, 913);
      break;
    case 176:
      // "310" becomes 300 + 10 + 10 - 111 = 209.
      put16(d, 1, group_code("310"));
      break;
    case 177:
      // The two-digit form of the group code: 10 * 10 + 10 - 11 = 99.
      d[1] = 99;
      break;  // "00"
    case 178: {
      const std::string digits = digits_from_min(id_.min1[0], id_.min2[0]);
      // digits_from_min returns "" for an invalid number, and the field then stays zero.
      if (nam0 && digits.size() == 10) std::memcpy(d.data() + 1, digits.data(), 10);
      break;
    }
    case fsc:
      std::memcpy(d.data(), "314159", 6);
      break;
    case 187:
      std::memcpy(d.data(), "1111", 4);
      break;
    case 197:
      std::memcpy(d.data(), "A1B2C", 5);
      break;
    case 198:
      put32(d, 0, 0x00010203);
      break;
    default:
      break;
  }
  return d;
}

// On entry data[0] carries the index; on success the whole record is replaced, and on failure it
// is left as it was. The code is tested first because item_key returns false for a bad code and a
// bad index alike, and the caller needs to tell them apart.
nv_status nv_store::read(uint16_t code, nv_data& data) {
  uint32_t key = 0;
  if (code >= nv_item::count) return nv_status::badtg;
  if (!item_key(code, data[0], key)) return nv_status::badparm;
  auto it = items_.find(key);
  data = it != items_.end() ? it->second : make_default(code, static_cast<uint8_t>(key & 0xFF));
  return nv_status::done;
}

nv_status nv_store::write(uint16_t code, const nv_data& data) {
  uint32_t key = 0;
  if (code >= nv_item::count) return nv_status::badtg;
  if (code >= 180 && code <= 183) return nv_status::readonly;  // spares have no layout
  if (code == nv_item::sms || code == nv_item::sms_kv) return nv_status::readonly;
  if (!item_key(code, data[0], key)) return nv_status::badparm;
  const uint16_t model = id_.model < 6 ? id_.model : 0;
  // item_key has applied the read limit only; this adds the tighter write limit, so on model 3
  // speed dial 5 can be read but not written.
  if (code == nv_item::speed_dial && data[0] >= dial_write_limit[model]) return nv_status::badparm;
  items_[key] = data;
  return nv_status::done;
}

// Merges the file into the store: items the file doesn't mention stay, and a later line for the
// same item wins. False means only that the file could not be opened; skipped lines are not
// reported.
bool nv_store::load(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char line[400];
  while (std::fgets(line, sizeof line, f)) {
    unsigned code = 0, index = 0;
    int used = 0;
    // sscanf doesn't count %n, so 2 means that both numbers were read. The space before %n moves
    // `used` past the blanks to the first hex digit.
    if (line[0] == '#' || std::sscanf(line, "%u %u %n", &code, &index, &used) < 2) continue;
    // An index above 255 would spill into the code bits of the key.
    if (code >= nv_item::count || index > 255 || nv_is_secret(static_cast<uint16_t>(code)))
      continue;
    nv_data d{};
    const char* p = line + used;
    size_t n = 0;
    unsigned byte = 0;
    int step = 0;
    while (n < nv_data_size && std::sscanf(p, "%2x%n", &byte, &step) == 1) {
      d[n++] = static_cast<uint8_t>(byte);
      p += step;
    }
    if (n != nv_data_size) continue;  // a damaged line is skipped, not half-applied
    items_[(code << 8) | index] = d;
  }
  std::fclose(f);
  return true;
}

namespace {

// The copy sits in the same directory as the target, so that rename can replace the file in one
// step.
std::string save_tmp_name(const std::string& path) { return path + ".tmp"; }

FILE* open_save_tmp(const std::string& tmp) {
  // The file is created readable and writable by its owner only. The mask belongs to the whole
  // process, so it is put back straight after the open.
  const mode_t old = umask(077);
  FILE* f = std::fopen(tmp.c_str(), "w");
  umask(old);
  return f;
}

}  // namespace

bool nv_store::can_save(const std::string& path) {
  // Opening the temporary file would succeed even when the target is a directory, and only the
  // later rename would fail; errno tells the caller why.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const std::string tmp = save_tmp_name(path);
  FILE* f = open_save_tmp(tmp);
  if (!f) return false;
  std::fclose(f);
  std::remove(tmp.c_str());
  return true;
}

bool nv_store::save(const std::string& path) const {
  const std::string tmp = save_tmp_name(path);
  FILE* f = open_save_tmp(tmp);
  if (!f) return false;
  std::fprintf(f, "# kv-sim NV items: code index data (128 bytes, hex)\n");
  for (const auto& [key, d] : items_) {
    const auto code = static_cast<uint16_t>(key >> 8);
    if (nv_is_secret(code)) continue;
    std::fprintf(f, "%u %u ", static_cast<unsigned>(code), static_cast<unsigned>(key & 0xFF));
    for (uint8_t b : d) std::fprintf(f, "%02X", b);
    std::fputc('\n', f);
  }
  // Buffered output may fail only when flushed, for example on a full disk, so this must be known
  // before the old file is replaced.
  bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  int err = errno;
  // fclose comes first in the condition so that it runs even after an earlier error, whose errno
  // is then kept.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // The rename happens only after a complete write, so a failed save leaves the previous file
  // whole.
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  if (ok) err = errno;
  std::remove(tmp.c_str());  // a cut-short copy is not left beside the file
  // remove may change errno, so the saved cause is put back for the caller.
  errno = err;
  return false;
}

}  // namespace kvsim
