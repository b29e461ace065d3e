// Little-endian fields in packets and files: one bounds-checked reader and
// one writer.
//
// Numbers on the handset link and in the project's files are low byte first.
// LeView looks at the bytes that actually arrived (a response's rx_len, a
// record's own length, what a file read returned) and answers "absent" for a
// field that does not lie wholly inside them, so a parser can never take a
// byte left over from an earlier exchange for a fresh one, nor read past a
// buffer whatever a length field says.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

class LeView {
 public:
  constexpr LeView() = default;
  constexpr LeView(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  constexpr const uint8_t* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  // True when the n bytes at off all arrived.
  constexpr bool has(size_t off, size_t n) const { return off <= size_ && n <= size_ - off; }

  constexpr std::optional<uint8_t> u8(size_t off) const {
    if (!has(off, 1)) return std::nullopt;
    return data_[off];
  }
  // On a little-endian host each field is one load (a copy of its bytes);
  // byte by byte the compiler builds it from single bytes.
  constexpr std::optional<uint16_t> u16(size_t off) const {
    if (!has(off, 2)) return std::nullopt;
    if (std::endian::native == std::endian::little && !std::is_constant_evaluated()) {
      return load<uint16_t>(off);
    }
    return static_cast<uint16_t>(data_[off] | data_[off + 1] << 8);
  }
  constexpr std::optional<uint32_t> u32(size_t off) const {
    if (!has(off, 4)) return std::nullopt;
    if (std::endian::native == std::endian::little && !std::is_constant_evaluated()) {
      return load<uint32_t>(off);
    }
    return static_cast<uint32_t>(data_[off]) | static_cast<uint32_t>(data_[off + 1]) << 8 |
           static_cast<uint32_t>(data_[off + 2]) << 16 |
           static_cast<uint32_t>(data_[off + 3]) << 24;
  }
  constexpr std::optional<uint64_t> u64(size_t off) const {
    if (!has(off, 8)) return std::nullopt;
    if (std::endian::native == std::endian::little && !std::is_constant_evaluated()) {
      return load<uint64_t>(off);
    }
    return static_cast<uint64_t>(*u32(off + 4)) << 32 | *u32(off);
  }

  // f(value) for each of the n 16-bit values from off on, in order, with
  // one bounds check for the whole run: false, f never called, unless all
  // 2n bytes arrived. The loops over a record's value lists use it instead
  // of a check and two byte loads per value.
  template <class F>
  constexpr bool each_u16(size_t off, size_t n, F&& f) const {
    if (n > size_ / 2 || !has(off, 2 * n)) return false;
    const uint8_t* p = data_ + off;
#pragma GCC unroll 8
    for (size_t i = 0; i < n; ++i, p += 2) {
      if constexpr (std::endian::native == std::endian::little) {
        if (!std::is_constant_evaluated()) {
          uint16_t v;
          std::memcpy(&v, p, 2);
          f(v);
          continue;
        }
      }
      f(static_cast<uint16_t>(p[0] | p[1] << 8));
    }
    return true;
  }

  // The bytes from off on (empty past the end).
  constexpr LeView sub(size_t off) const {
    return off <= size_ ? LeView(data_ + off, size_ - off) : LeView();
  }
  // At most n bytes from off on.
  constexpr LeView sub(size_t off, size_t n) const {
    LeView s = sub(off);
    return LeView(s.data_, n < s.size_ ? n : s.size_);
  }

 private:
  template <class T>
  T load(size_t off) const {
    T v;
    std::memcpy(&v, data_ + off, sizeof v);
    return v;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Writers: the caller owns a buffer with room for the field.
constexpr void le_put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void le_put32(uint8_t* p, uint32_t v) {
  le_put16(p, static_cast<uint16_t>(v));
  le_put16(p + 2, static_cast<uint16_t>(v >> 16));
}
constexpr void le_put64(uint8_t* p, uint64_t v) {
  le_put32(p, static_cast<uint32_t>(v));
  le_put32(p + 4, static_cast<uint32_t>(v >> 32));
}
