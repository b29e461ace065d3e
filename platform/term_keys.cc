#include "platform/term_keys.h"

#include "platform/term_cp437.h"

namespace {

constexpr uint16_t kExt = 256;
constexpr uint8_t kEsc = 0x1B;

// PC scan codes of the letters, for Alt-letter.
constexpr uint8_t kAltScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

constexpr uint16_t fkey(int n) { return static_cast<uint16_t>(kExt + 0x3B + n - 1); }  // F1-F10
constexpr uint16_t alt_fkey(int n) {
  return static_cast<uint16_t>(kExt + 0x68 + n - 1);
}  // Alt-F1-F10
constexpr uint16_t kCtrlF10 = kExt + 0x67;
constexpr uint16_t kAltP = kExt + 0x19;
constexpr uint16_t kCtrlBackspace = 127;

struct seq_code {
  const char* seq;
  uint16_t code;
};

// clang-format off
constexpr seq_code kXterm[] = {
    {"\x1bOP", fkey(1)}, {"\x1bOQ", fkey(2)}, {"\x1bOR", fkey(3)}, {"\x1bOS", fkey(4)},
    {"\x1b[11~", fkey(1)}, {"\x1b[12~", fkey(2)}, {"\x1b[13~", fkey(3)}, {"\x1b[14~", fkey(4)},
    {"\x1b[[A", fkey(1)}, {"\x1b[[B", fkey(2)}, {"\x1b[[C", fkey(3)}, {"\x1b[[D", fkey(4)},
    {"\x1b[[E", fkey(5)},
    {"\x1b[15~", fkey(5)}, {"\x1b[17~", fkey(6)}, {"\x1b[18~", fkey(7)}, {"\x1b[19~", fkey(8)},
    {"\x1b[20~", fkey(9)}, {"\x1b[21~", fkey(10)},
    {"\x1b[21;5~", kCtrlF10},
    {"\x1b[1;3P", alt_fkey(1)}, {"\x1b[1;3Q", alt_fkey(2)}, {"\x1b[1;3R", alt_fkey(3)},
    {"\x1b[1;3S", alt_fkey(4)}, {"\x1b[15;3~", alt_fkey(5)}, {"\x1b[17;3~", alt_fkey(6)},
    {"\x1b[18;3~", alt_fkey(7)}, {"\x1b[19;3~", alt_fkey(8)}, {"\x1b[20;3~", alt_fkey(9)},
    {"\x1b[21;3~", alt_fkey(10)},
    {"\x1b[A", kExt + 0x48}, {"\x1b[B", kExt + 0x50}, {"\x1b[C", kExt + 0x4D}, {"\x1b[D", kExt + 0x4B},
    {"\x1bOA", kExt + 0x48}, {"\x1bOB", kExt + 0x50}, {"\x1bOC", kExt + 0x4D}, {"\x1bOD", kExt + 0x4B},
    {"\x1b[H", kExt + 0x47}, {"\x1bOH", kExt + 0x47}, {"\x1b[1~", kExt + 0x47}, {"\x1b[7~", kExt + 0x47},
    {"\x1b[F", kExt + 0x4F}, {"\x1bOF", kExt + 0x4F}, {"\x1b[4~", kExt + 0x4F}, {"\x1b[8~", kExt + 0x4F},
    {"\x1b[2~", kExt + 0x52}, {"\x1b[3~", kExt + 0x53},
    {"\x1b[5~", kExt + 0x49}, {"\x1b[6~", kExt + 0x51},
    {"\x1b[Z", kExt + 0x0F},
    // Ctrl-Backspace where the terminal reports modifiers (tmux extended-keys,
    // xterm modifyOtherKeys, the fixterms form).
    {"\x1b[127;5u", kCtrlBackspace}, {"\x1b[27;5;127~", kCtrlBackspace}, {"\x1b[8;5u", kCtrlBackspace},
    // Pause where the terminal reports it (kitty's protocol).
    {"\x1b[57362u", kAltP},
};
// clang-format on

}  // namespace

uint16_t term_key_of_byte(uint8_t b) {
  switch (b) {
    case 0x7F:
    case 0x08:
      return 8;  // Backspace, whichever the terminal sends
    case 0x0A:
    case 0x0D:
      return 13;
    default:
      return b;
  }
}

uint16_t term_key_with_alt(uint16_t code) {
  if (code >= 'a' && code <= 'z') return static_cast<uint16_t>(kExt + kAltScan[code - 'a']);
  if (code >= 'A' && code <= 'Z') return static_cast<uint16_t>(kExt + kAltScan[code - 'A']);
  if (code == 8) return kCtrlBackspace;  // Alt-Backspace stands for Ctrl-Backspace
  if (code == fkey(10)) return kCtrlF10;
  if (code >= fkey(1) && code < fkey(10))
    return static_cast<uint16_t>(code - fkey(1) + alt_fkey(1));
  return code;
}

void term_keys_add_xterm(term_key_decoder& d) {
  for (const seq_code& s : kXterm) d.add(s.seq, s.code);
}

term_key_decoder::term_key_decoder() = default;

void term_key_decoder::add(const std::string& seq, uint16_t code) {
  if (seq.size() < 2 || static_cast<uint8_t>(seq[0]) != kEsc) return;
  for (const entry& e : table_) {
    if (e.seq == seq) return;
  }
  table_.push_back({seq, code});
}

term_key_decoder::match term_key_decoder::lookup(const std::string& s, uint16_t* code) const {
  bool exact = false;
  bool prefix = false;
  for (const entry& e : table_) {
    if (e.seq == s) {
      exact = true;
      *code = e.code;
    } else if (e.seq.size() > s.size() && e.seq.compare(0, s.size(), s) == 0) {
      prefix = true;
    }
  }
  if (exact) return prefix ? match::exact_and_prefix : match::exact;
  return prefix ? match::prefix : match::none;
}

bool term_key_decoder::feed(const uint8_t* bytes, size_t n, int64_t now_ms, emit_fn emit,
                            void* ctx) {
  now_ms_ = now_ms;
  for (size_t i = 0; i < n; ++i) {
    if (held_.empty()) held_ms_ = now_ms;
    held_.push_back(static_cast<char>(bytes[i]));
    process(emit, ctx, false);
  }
  return pending();
}

void term_key_decoder::expire(int64_t now_ms, emit_fn emit, void* ctx) {
  now_ms_ = now_ms;
  while (!held_.empty()) process(emit, ctx, true);
}

void term_key_decoder::deliver(uint16_t code, bool lone_esc, emit_fn emit, void* ctx) {
  if (lone_esc) {
    esc_armed_ = true;
    esc_ms_ = held_ms_;  // the window runs from when the Esc was typed
    emit(code, ctx);
    return;
  }
  // A function key or a letter within the window after a lone Esc is that
  // key with Alt (the Esc itself has acted already).
  const bool fn = code >= fkey(1) && code <= fkey(10);
  const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
  if (esc_armed_ && (fn || letter) && now_ms_ - esc_ms_ <= kTermEscPrefixMs)
    code = term_key_with_alt(code);
  esc_armed_ = false;
  emit(code, ctx);
}

// Takes what it can from the front of held_. With flush, nothing more is
// coming: a partial sequence is taken as what it is so far.
void term_key_decoder::process(emit_fn emit, void* ctx, bool flush) {
  while (!held_.empty()) {
    const auto b0 = static_cast<uint8_t>(held_[0]);
    if (b0 != kEsc) {
      if (b0 < 0x80) {
        held_.erase(0, 1);
        if (b0 != 0) deliver(term_key_of_byte(b0), false, emit, ctx);
        continue;
      }
      // UTF-8: a character that code page 437 has becomes its byte.
      const size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
      if (held_.size() < len && !flush) return;
      const size_t take = held_.size() < len ? held_.size() : len;
      uint32_t cp = len == 1 ? 0 : b0 & (0x7F >> len);
      for (size_t k = 1; k < take; ++k) cp = (cp << 6) | (static_cast<uint8_t>(held_[k]) & 0x3F);
      held_.erase(0, take);
      const int c = take == len && len > 1 ? cp437_from_unicode(cp) : -1;
      if (c > 0) deliver(static_cast<uint16_t>(c), false, emit, ctx);
      continue;
    }
    if (held_.size() == 1) {
      if (!flush) return;
      held_.clear();
      deliver(kEsc, true, emit, ctx);
      return;
    }
    uint16_t code = 0;
    const match m = lookup(held_, &code);
    if (m == match::exact || (m == match::exact_and_prefix && flush)) {
      held_.clear();
      deliver(code, false, emit, ctx);
      continue;
    }
    if (m == match::prefix || m == match::exact_and_prefix) {
      if (!flush) return;
      if (held_.size() == 2) {  // Esc then "[" or "O" alone: Alt of it
        const auto b1 = static_cast<uint8_t>(held_[1]);
        held_.clear();
        deliver(term_key_with_alt(b1), false, emit, ctx);
        continue;
      }
      held_.clear();  // a sequence cut short: drop it
      continue;
    }
    // Esc then something that is not a known sequence: Esc + a key is Alt.
    const std::string rest = held_.substr(1);
    const auto b1 = static_cast<uint8_t>(rest[0]);
    if (b1 == kEsc) {
      const match mr = lookup(rest, &code);
      if (mr == match::exact || mr == match::exact_and_prefix) {
        if (mr == match::exact_and_prefix && !flush) return;
        held_.clear();
        deliver(term_key_with_alt(code), false, emit, ctx);
        continue;
      }
      if (mr == match::prefix && !flush) return;
      if (rest.size() == 1 && !flush) return;
      // Two Escs: the first is a plain Esc.
      held_.erase(0, 1);
      deliver(kEsc, true, emit, ctx);
      continue;
    }
    if (b1 == '[' || b1 == 'O') {
      // An escape sequence that is not in the table: skip it whole (a CSI
      // ends with a byte 0x40-0x7E; SS3 is three bytes).
      size_t end = 0;
      if (b1 == 'O') {
        if (held_.size() >= 3) end = 3;
      } else {
        for (size_t k = 2; k < held_.size(); ++k) {
          const auto c = static_cast<uint8_t>(held_[k]);
          if (c >= 0x40 && c <= 0x7E) {
            end = k + 1;
            break;
          }
        }
      }
      if (end == 0) {
        if (!flush) return;
        if (held_.size() == 2) {  // Alt-[ or Alt-O
          held_.clear();
          deliver(term_key_with_alt(b1), false, emit, ctx);
          continue;
        }
        held_.clear();
        continue;
      }
      held_.erase(0, end);
      continue;
    }
    held_.erase(0, 2);
    deliver(term_key_with_alt(term_key_of_byte(b1)), false, emit, ctx);
  }
}
