// The buffered text output of kvlog: numbers, hex and the quoting of CSV,
// JSON and XML, written block by block to a byte sink.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/byte_stream.h"

// The two digits of every number below 100.
inline constexpr char kKvlogPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Each byte's two upper-case hex digits.
inline constexpr std::array<char, 512> kKvlogHexPairs = [] {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::array<char, 512> t{};
  for (int b = 0; b < 256; ++b) {
    t[2 * b] = kHex[b >> 4];
    t[2 * b + 1] = kHex[b & 0xF];
  }
  return t;
}();

// The hex of the n bytes at b, two upper-case digits each and nothing
// between, at q; where it ends (2n bytes on, nothing written past them).
// Eight and then four bytes at a time where the processor has 16-byte
// vectors (every x86-64 has), the rest byte by byte.
#if defined(__SSE2__)
// The 16 digits of the 8 bytes of x's low half.
inline __m128i kvlog_hex_digits(__m128i x) {
  const __m128i low = _mm_set1_epi8(0x0F);
  // The high nibble of each byte, then its low one: its two digits' values.
  const __m128i d =
      _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(x, 4), low), _mm_and_si128(x, low));
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(d, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
  return _mm_add_epi8(d, _mm_add_epi8(_mm_set1_epi8('0'), letter));
}
#endif
inline char* kvlog_hex_run(char* q, const uint8_t* b, size_t n) {
#if defined(__SSE2__)
  for (; n >= 8; n -= 8, b += 8, q += 16) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), kvlog_hex_digits(x));
  }
  if (n >= 4) {
    int32_t four;
    std::memcpy(&four, b, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q), kvlog_hex_digits(_mm_cvtsi32_si128(four)));
    n -= 4;
    b += 4;
    q += 8;
  }
#endif
  for (; n > 0; --n, ++b, q += 2) std::memcpy(q, &kKvlogHexPairs[2 * *b], 2);
  return q;
}

// Exactly eight digits of x < 1e8 at q, and where they end. All at once in
// one 64-bit word: its two 32-bit halves take four digits each, then 16-bit
// quarters two, then the bytes one (the first digit in the lowest byte);
// the divisions by 100 and 10 are multiplications that are exact in range.
inline char* kvlog_eight_digits(char* q, uint32_t x) {
  const uint64_t halves = x / 10000 | uint64_t{x % 10000} << 32;
  const uint64_t hundreds = (halves * 10486) >> 20 & 0x0000007F0000007Full;
  const uint64_t pairs = hundreds | (halves - 100 * hundreds) << 16;
  const uint64_t tens = (pairs * 103) >> 10 & 0x000F000F000F000Full;
  uint64_t text = (tens | (pairs - 10 * tens) << 8) | 0x3030303030303030ull;
  if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
  std::memcpy(q, &text, 8);
  return q + 8;
}

// v in decimal at p, the same text as std::to_chars, and where it ends (at
// most 20 bytes on). Long numbers (the time stamps, offsets) go in pieces of
// eight digits with 32-bit arithmetic, which is about twice as fast.
inline char* kvlog_decimal(char* p, uint64_t v) {
  constexpr uint64_t k8 = 100000000, k16 = k8 * k8;
  // Most numbers in a row are below 100.
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  if (v < 100) {
    std::memcpy(p, kKvlogPairs + 2 * v, 2);
    return p + 2;
  }
  if (v < k8) return std::to_chars(p, p + 8, static_cast<uint32_t>(v)).ptr;
  if (v < k16) {
    p = std::to_chars(p, p + 8, static_cast<uint32_t>(v / k8)).ptr;
    return kvlog_eight_digits(p, static_cast<uint32_t>(v % k8));
  }
  p = std::to_chars(p, p + 4, static_cast<uint32_t>(v / k16)).ptr;
  p = kvlog_eight_digits(p, static_cast<uint32_t>(v % k16 / k8));
  return kvlog_eight_digits(p, static_cast<uint32_t>(v % k8));
}

// The same text for numbers that change slowly from one to the next: the
// digits above the last kLow (8 or 4) are kept from the number before when
// they are the same. The time stamps keep eight (one changes by millions);
// the offsets four (one grows by a packet's length, and four digits are
// cheaper than eight).
template <int kLow = 8>
class kvlog_decimal_cache {
  static_assert(kLow == 8 || kLow == 4);

 public:
  char* put(char* p, uint64_t v) {
    constexpr uint64_t kUnit = kLow == 8 ? 100000000 : 10000;
    if (v < kUnit) return kvlog_decimal(p, v);
    const uint64_t hi = v / kUnit;
    if (hi != hi_) {
      hi_ = hi;
      n_ = static_cast<size_t>(kvlog_decimal(text_, hi) - text_);
    }
    // All 16 bytes (hi has at most 16 digits), fewer than the 20 a number
    // may take.
    std::memcpy(p, text_, sizeof text_);
    p += n_;
    const auto lo = static_cast<uint32_t>(v - hi * kUnit);
    if constexpr (kLow == 8) {
      return kvlog_eight_digits(p, lo);
    } else {
      std::memcpy(p, kKvlogPairs + 2 * (lo / 100), 2);
      std::memcpy(p + 2, kKvlogPairs + 2 * (lo % 100), 2);
      return p + 4;
    }
  }

 private:
  uint64_t hi_ = 0;  // 0: none yet (every number kept is at least kUnit)
  size_t n_ = 0;
  char text_[16] = {};
};

// v with decimals (0 to 9) decimals at p, the same text as std::to_chars in
// fixed format, and where it ends (at most 350 bytes on; 32 for |v| < 1e15).
char* kvlog_fixed(char* p, double v, int decimals);

class kvlog_out {
 public:
  explicit kvlog_out(byte_sink& sink)
      : sink_(&sink), own_(std::make_unique_for_overwrite<char[]>(kBytes)), buf_(own_.get()) {}
  // A block of text that grows as it is written, and is kept to be written
  // again from the start (what was never written into is not resident).
  struct text_block {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
  };
  // Everything kept in memory instead: into grows to hold it, and size()
  // says how much it is.
  explicit kvlog_out(text_block& into) : into_(&into) {
    if (into.capacity < kBytes) {
      into.data = std::make_unique_for_overwrite<char[]>(kBytes);
      into.capacity = kBytes;
    }
    buf_ = into.data.get();
    cap_ = into.capacity;
  }
  ~kvlog_out() { flush(); }
  kvlog_out(const kvlog_out&) = delete;
  kvlog_out& operator=(const kvlog_out&) = delete;

  size_t size() const { return n_; }

  // Room for n bytes (n at most 4096) to be written at the pointer returned;
  // commit says where the writing ended.
  char* reserve(size_t n) {
    room(n);
    return buf_ + n_;
  }
  void commit(char* end) { n_ = static_cast<size_t>(end - buf_); }
  // Takes back the last n bytes written (at most size()).
  void drop(size_t n) { n_ -= n; }

  // False once a write to the sink failed; later output is dropped.
  bool flush();
  bool ok() const { return ok_; }

  kvlog_out& str(std::string_view s) {
    if (s.size() > cap_ - n_) return big(s);
    std::memcpy(buf_ + n_, s.data(), s.size());
    n_ += s.size();
    return *this;
  }
  kvlog_out& ch(char c) {
    room(1);
    buf_[n_++] = c;
    return *this;
  }
  kvlog_out& num(int64_t v) {
    room(24);
    char* p = buf_ + n_;
    if (v < 0) *p++ = '-';
    n_ = static_cast<size_t>(kvlog_decimal(p, v < 0 ? 0 - static_cast<uint64_t>(v) : v) - buf_);
    return *this;
  }
  kvlog_out& unum(uint64_t v) {
    room(24);
    n_ = static_cast<size_t>(kvlog_decimal(buf_ + n_, v) - buf_);
    return *this;
  }
  // v with a fixed number of decimals.
  kvlog_out& fixed(double v, int decimals);
  // v as 2, 4 or 8 upper-case hexadecimal digits.
  kvlog_out& hex(uint32_t v, int digits);
  // "0x" and 4 hex digits.
  kvlog_out& code(uint16_t c) {
    str("0x");
    return hex(c, 4);
  }
  // Bytes as hex pairs separated by blanks.
  kvlog_out& hex_bytes(const uint8_t* p, size_t n, char sep = ' ');

  // Text from outside (names, characters of a packet): bytes that are not
  // printable ASCII become '?', so every output stays valid text.
  kvlog_out& text(std::string_view s);
  // The same inside a CSV field, quoted when it holds a comma, a quote or a
  // line break (a quote doubled inside).
  kvlog_out& csv(std::string_view s);
  // A JSON string with its quotes.
  kvlog_out& json(std::string_view s);
  // XML character data or attribute value.
  kvlog_out& xml(std::string_view s);

 private:
  static constexpr size_t kBytes = 64 * 1024;
  void room(size_t n) {
    if (cap_ - n_ < n) make_room(n);
  }
  void make_room(size_t n);
  kvlog_out& big(std::string_view s);

  byte_sink* sink_ = nullptr;
  text_block* into_ = nullptr;
  std::unique_ptr<char[]> own_;
  char* buf_ = nullptr;
  size_t cap_ = kBytes, n_ = 0;
  bool ok_ = true;
};

// A printable ASCII character, or '?'.
inline char kvlog_printable(char c) { return c >= 0x20 && c < 0x7F ? c : '?'; }
