#include "script/parse.h"

#include "script/parse_tables.h"

char pbuf[kPbufSize];
size_t p = 0;

namespace {

// A character that ended a word without being white space; returned as the
// next token. 0 when empty.
char held = 0;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned 32-bit conversion with base prefix ("0x" hexadecimal, "0"
// octal, else decimal); a leading "-" negates modulo 2^32 and a value beyond
// 32 bits saturates, as a 32-bit strtoul does. Returns characters used, 0 when
// there is no digit.
size_t convert_number(const char* s, uint32_t* value) {
  size_t i = 0;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') {
    negative = s[i] == '-';
    ++i;
  }
  if (!is_digit(s[i])) return 0;
  uint32_t base = 10;
  if (s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && hex_value(s[i + 2]) >= 0) {
    base = 16;
    i += 2;
  } else if (s[i] == '0') {
    base = 8;
  }
  uint64_t v = 0;
  bool overflow = false;
  for (;; ++i) {
    const int d = hex_value(s[i]);
    if (d < 0 || static_cast<uint32_t>(d) >= base) break;
    v = v * base + static_cast<uint32_t>(d);
    if (v > 0xFFFFFFFFu) {
      overflow = true;
      v = 0xFFFFFFFFu;
    }
  }
  uint32_t r = static_cast<uint32_t>(v);
  if (overflow) {
    r = 0xFFFFFFFFu;
  } else if (negative) {
    r = 0u - r;
  }
  *value = r;
  return i;
}

// Looks a word up in the order that decides its token.
int classify_word(const char* word) {
  if (int i = lookup_cmd(word); i >= 0) {
    yylval = i;
    return cmd_tab[i].token;
  }
  struct {
    const std::span<const kw_type>* table;
    int token;
  } const order[] = {
      {&kw_pk, kTokPkType},         {&kw_mode, kTokModeName},   {&kw_test, kTokTestName},
      {&kw_key, kTokKeyName},       {&kw_hs_lock, kTokLockCmd}, {&kw_option, kTokSrvOpt},
      {&kw_mute_ini, kTokMuteName},
  };
  for (const auto& o : order) {
    if (int i = lookup_kwd(word, *o.table); i >= 0) {
      yylval = (*o.table)[static_cast<size_t>(i)].value;
      return o.token;
    }
  }
  if (int i = lookup_nv(word); i >= 0) {
    yylval = i;
    return kTokNvItem;
  }
  if (int i = lookup_kwd(word, kw_parm); i >= 0) {
    yylval = kw_parm[static_cast<size_t>(i)].value;
    return kTokParmGroup;
  }
  return kTokString;
}

}  // namespace

void lex_reset() {
  held = 0;
  p = 0;
}

const char* lex_text(int32_t value) {
  if (value < 0 || static_cast<size_t>(value) >= kPbufSize) return "";
  return pbuf + value;
}

bool addr_check(const char* text, uint32_t* value) {
  size_t n = 0;
  uint32_t segment = 0;
  while (hex_value(text[n]) >= 0) {
    if (++n > 4) return false;
    segment = (segment << 4) | static_cast<uint32_t>(hex_value(text[n - 1]));
  }
  if (text[n] != ':') return false;
  const char* off = text + n + 1;
  size_t m = 0;
  uint32_t offset = 0;
  while (hex_value(off[m]) >= 0) {
    if (++m > 4) return false;
    offset = (offset << 4) | static_cast<uint32_t>(hex_value(off[m - 1]));
  }
  *value = (segment << 16) + (offset & 0xFFFF);
  return true;
}

int yylex() {
  // pbuf always ends in a zero (the reader fills at most kPbufSize - 1), and
  // the position never moves past that zero.
  pbuf[kPbufSize - 1] = 0;
  if (held != 0) {
    const char c = held;
    held = 0;
    return static_cast<unsigned char>(c);
  }
  while (is_blank(pbuf[p])) ++p;
  if (pbuf[p] == ';') {
    while (pbuf[p] != 0 && pbuf[p] != '\n' && pbuf[p] != 0x1A) ++p;
  }
  const char c = pbuf[p];
  if (c == 0x1A) return kTokEndOfFile;
  if (c == '"') {
    const size_t start = ++p;
    while (pbuf[p] != 0 && pbuf[p] != '"') ++p;
    if (pbuf[p] == '"') pbuf[p++] = 0;
    yylval = static_cast<int32_t>(start);
    return kTokString;
  }
  if (hex_value(c) >= 0) {
    uint32_t v = 0;
    if (addr_check(pbuf + p, &v)) {
      while (pbuf[p] != 0 && !is_space(pbuf[p])) ++p;
      yylval = static_cast<int32_t>(v);
      return kTokAddress;
    }
  }
  if (is_digit(c) || c == '-' || c == '+') {
    uint32_t v = 0;
    const size_t used = convert_number(pbuf + p, &v);
    // A sign without digits is the number 0; step over it so that the lexer
    // always makes progress.
    p += used > 0 ? used : 1;
    yylval = static_cast<int32_t>(v);
    return kTokNumber;
  }
  if (is_letter(c)) {
    const size_t start = p;
    while (is_letter(pbuf[p]) || is_digit(pbuf[p]) || pbuf[p] == '_' || pbuf[p] == '.' ||
           pbuf[p] == '-') {
      ++p;
    }
    const char end = pbuf[p];
    if (end != 0 && !is_space(end)) held = end;
    if (end != 0) {
      pbuf[p] = 0;
      ++p;
    }
    const int tok = classify_word(pbuf + start);
    if (tok == kTokString) yylval = static_cast<int32_t>(start);
    return tok;
  }
  if (c == 0) return kTokLineEnd;
  ++p;
  return static_cast<unsigned char>(c);
}
