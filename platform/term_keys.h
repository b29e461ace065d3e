// Terminal input decoding: bytes from the terminal become the PC key codes of
// the keyboard task (a character, or 256 + scan code). A table of escape
// sequences (the terminal's terminfo key strings plus the xterm ones) is
// matched longest first; Esc followed by a key within the timeout is that key
// with Alt. A lone Esc followed within a second by a function key makes
// that key Alt-Fn, and F10 Ctrl-F10: the way to type keys that a terminal
// cannot send; a letter within that second is Alt and the letter, however
// slowly it is typed (the Esc itself is delivered too, and acts at once).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class term_key_decoder {
 public:
  using emit_fn = void (*)(uint16_t code, void* ctx);

  term_key_decoder();
  // Adds a sequence; an earlier entry for the same sequence wins.
  void add(const std::string& seq, uint16_t code);
  // Feeds bytes; complete keys go to emit. Returns true while a partial
  // sequence is held (the caller calls expire() if nothing follows soon).
  bool feed(const uint8_t* bytes, size_t n, int64_t now_ms, emit_fn emit, void* ctx);
  // No more bytes came: what is held is taken as typed (a lone Esc is Esc).
  void expire(int64_t now_ms, emit_fn emit, void* ctx);
  bool pending() const { return !held_.empty(); }

 private:
  enum class match { none, prefix, exact, exact_and_prefix };
  match lookup(const std::string& s, uint16_t* code) const;
  void process(emit_fn emit, void* ctx, bool flush);
  void deliver(uint16_t code, bool lone_esc, emit_fn emit, void* ctx);
  struct entry {
    std::string seq;
    uint16_t code;
  };
  std::vector<entry> table_;
  std::string held_;
  int64_t now_ms_ = 0;
  int64_t held_ms_ = 0;  // when the first byte of held_ came
  bool esc_armed_ = false;
  int64_t esc_ms_ = 0;
};

inline constexpr int64_t kTermEscPrefixMs = 1000;

// The xterm sequences every decoder knows.
void term_keys_add_xterm(term_key_decoder& d);
// The code of Alt + the key (Esc then the key).
uint16_t term_key_with_alt(uint16_t code);
// The code of a plain byte (control characters, Backspace, Enter).
uint16_t term_key_of_byte(uint8_t b);
