#include "log/kvlog_out.h"

#include <algorithm>
#include <array>
#include <cmath>

bool kvlog_out::flush() {
  if (into_) return true;
  if (n_ > 0 && ok_) ok_ = sink_->write(buf_, n_);
  n_ = 0;
  return ok_;
}

void kvlog_out::make_room(size_t n) {
  if (!into_) {
    flush();
    return;
  }
  const size_t capacity = std::max(2 * cap_, n_ + n);
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  std::memcpy(grown.get(), buf_, n_);
  into_->data = std::move(grown);
  into_->capacity = capacity;
  buf_ = into_->data.get();
  cap_ = capacity;
}

kvlog_out& kvlog_out::big(std::string_view s) {
  if (into_) {
    make_room(s.size());
    std::memcpy(buf_ + n_, s.data(), s.size());
    n_ += s.size();
    return *this;
  }
  flush();
  if (s.size() <= kBytes) return str(s);
  if (ok_) ok_ = sink_->write(s.data(), s.size());
  return *this;
}

char* kvlog_fixed(char* p, double v, int decimals) {
  static constexpr double kScale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  static constexpr uint32_t kUnit[] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};
  if (decimals >= 0 && decimals <= 9 && std::isfinite(v)) {
    // The scaled value, rounded to the nearest integer: s lies within half
    // an ulp of the exact product, so unless that is about halfway between
    // two integers, r is what the exact value rounds to (and s - r is exact).
    // r is s + 0.5 truncated (half up, as std::round for s >= 0, without a
    // call into the maths library); should that addition round, r is off by
    // one and fails the same check.
    const double s = std::fabs(v) * kScale[decimals];
    const auto n = static_cast<uint64_t>(s < 1e15 ? s + 0.5 : 0);
    const auto r = static_cast<double>(n);
    if (s < 1e15 && std::fabs(s - r) < 0.5 - s * 0x1p-50) {
      const uint32_t unit = kUnit[decimals];
      if (std::signbit(v)) *p++ = '-';
      p = kvlog_decimal(p, n / unit);
      if (decimals == 0) return p;
      *p++ = '.';
      auto frac = static_cast<uint32_t>(n % unit);
      for (int i = decimals - 1; i >= 0; --i, frac /= 10) p[i] = static_cast<char>('0' + frac % 10);
      return p + decimals;
    }
  }
  // Near a tie, or large: the exact conversion.
  return std::to_chars(p, p + 350, v, std::chars_format::fixed, decimals).ptr;
}

kvlog_out& kvlog_out::fixed(double v, int decimals) {
  room(64);
  if (!std::isfinite(v)) v = 0;
  if (std::fabs(v) >= 1e15) {
    auto r = std::to_chars(buf_ + n_, buf_ + cap_, v, std::chars_format::fixed, decimals);
    n_ = static_cast<size_t>(r.ptr - buf_);
    return *this;
  }
  n_ = static_cast<size_t>(kvlog_fixed(buf_ + n_, v, decimals) - buf_);
  return *this;
}

kvlog_out& kvlog_out::hex(uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  room(8);
  // Through a local pointer: a store through buf_ could change n_.
  char* p = buf_ + n_;
  for (int i = digits - 1; i >= 0; --i) *p++ = kHex[(v >> (4 * i)) & 0xF];
  n_ = static_cast<size_t>(p - buf_);
  return *this;
}

kvlog_out& kvlog_out::hex_bytes(const uint8_t* p, size_t n, char sep) {
  // Each byte's two digits, for one load and store per byte.
  const auto& kPairs = kKvlogHexPairs;
  for (size_t i = 0; i < n;) {
    // In runs that fit the output block.
    const size_t run = std::min<size_t>(n - i, 1024);
    room(3 * run);
    char* q = buf_ + n_;
    const size_t end = i + run;
    if (!sep) {
      q = kvlog_hex_run(q, p + i, run);
      i = end;
    } else {
      for (; i < end; ++i) {
        if (i > 0) *q++ = sep;
        std::memcpy(q, &kPairs[2 * p[i]], 2);
        q += 2;
      }
    }
    n_ = static_cast<size_t>(q - buf_);
  }
  return *this;
}

kvlog_out& kvlog_out::text(std::string_view s) {
  for (char c : s) ch(kvlog_printable(c));
  return *this;
}

kvlog_out& kvlog_out::csv(std::string_view s) {
  bool quote = false;
  for (char c : s) quote = quote || c == ',' || c == '"' || c == '\n' || c == '\r';
  if (!quote) return text(s);
  ch('"');
  for (char c : s) {
    if (c == '"') ch('"');
    // Line breaks are kept inside the quotes, as the format allows.
    ch(c == '\n' || c == '\r' ? c : kvlog_printable(c));
  }
  return ch('"');
}

kvlog_out& kvlog_out::json(std::string_view s) {
  ch('"');
  for (char c : s) {
    if (c == '"' || c == '\\') {
      ch('\\').ch(c);
    } else {
      ch(kvlog_printable(c));
    }
  }
  return ch('"');
}

kvlog_out& kvlog_out::xml(std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&':
        str("&amp;");
        break;
      case '<':
        str("&lt;");
        break;
      case '>':
        str("&gt;");
        break;
      case '"':
        str("&quot;");
        break;
      case '\'':
        str("&apos;");
        break;
      default:
        ch(kvlog_printable(c));
    }
  }
  return *this;
}
