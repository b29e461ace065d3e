/*
 * Turns response packets into wire bytes, and the console's bytes back into request packets.
 * Encoding keeps no state and appends to the caller's vector. Decoding gathers a partial frame in
 * `raw_` and copies it to `body_` once its check has passed, so `body_` holds the last good
 * request until the next one replaces it. Stuffed frames end at a flag, monosync frames at a byte
 * count, and the two paths share only the buffers.
 */
#include "sim/sim_wire.h"

#include <array>

namespace kvsim {
namespace {

// FCS-16 table of RFC 1662 (reflected polynomial 0x8408), built at compile time.
constexpr std::array<uint16_t, 256> make_fcs_table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t v = static_cast<uint16_t>(i);
    for (int b = 0; b < 8; ++b)
      v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0x8408) : static_cast<uint16_t>(v >> 1);
    t[i] = v;
  }
  return t;
}
constexpr auto fcs_table = make_fcs_table();

// 0x7E goes out as 7D 5E and 0x7D as 7D 5D. No flag value is left inside a frame, which lets the
// decoder take every 0x7E as a frame end.
void put_stuffed(std::vector<uint8_t>& out, uint8_t b) {
  if (b == wire_flag || b == wire_escape) {
    out.push_back(wire_escape);
    out.push_back(static_cast<uint8_t>(b ^ 0x20));
  } else {
    out.push_back(b);
  }
}

}  // namespace

// Returns the running value without the final complement, so a result can be passed back in as
// `fcs` to go on over more data. Run over a packet plus its transmitted check bytes, it gives
// fcs_good.
uint16_t fcs16(const uint8_t* p, size_t n, uint16_t fcs) {
  for (size_t i = 0; i < n; ++i)
    fcs = static_cast<uint16_t>((fcs >> 8) ^ fcs_table[(fcs ^ p[i]) & 0xFF]);
  return fcs;
}

uint16_t mono_checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; i += 2) {
    uint32_t word = static_cast<uint32_t>(p[i]) << 8;
    // An odd last byte is the high half of a word padded with zero: 61 62 63 sums as 0x6162 +
    // 0x6300 = 0xC462.
    if (i + 1 < n) word |= p[i + 1];
    sum += word;
    // One fold per word is enough: two values of at most 0xFFFF give at most 0x1FFFE, which folds
    // to 0xFFFF.
    if (sum > 0xFFFF) sum = (sum & 0xFFFF) + 1;
  }
  return static_cast<uint16_t>(sum);
}

void wire_encode(link_kind kind, const uint8_t* pkt, size_t n, std::vector<uint8_t>& out,
                 bool corrupt_check) {
  if (kind == link_kind::mono) {
    std::vector<uint8_t> f;
    f.reserve(n + 6);
    const size_t len_field = n + 5;  // total frame length minus 1
    uint16_t ck = mono_checksum(pkt, n);
    if (corrupt_check) ck ^= 0x5A5A;
    f.push_back(mono_sync);
    f.push_back(static_cast<uint8_t>(len_field >> 8));
    f.push_back(static_cast<uint8_t>(len_field));
    f.push_back(0x02);
    // The checksum goes low byte first, unlike the length field above; feed_mono reads it back in
    // that order.
    f.push_back(static_cast<uint8_t>(ck));
    f.push_back(static_cast<uint8_t>(ck >> 8));
    f.insert(f.end(), pkt, pkt + n);
    const bool insert_sync = len_field + len_field / 125 > 125;
    // A time-sync byte (0x00) after every 125 frame bytes counted from byte 1,
    // so that the inserted bytes sit at wire offsets 126, 252, 378, ...
    for (size_t i = 0; i < f.size(); ++i) {
      // `i` counts frame bytes, not output bytes, so earlier contents of `out` don't matter. The
      // first insertion comes before f[126]; the next comes before f[251], which the first has
      // already shifted to offset 252.
      if (insert_sync && i > 1 && i % 125 == 1) out.push_back(0x00);
      out.push_back(f[i]);
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) put_stuffed(out, pkt[i]);
  // The complement is sent low byte first and is stuffed like data, since a check byte can equal a
  // flag or an escape.
  uint16_t fcs = static_cast<uint16_t>(~fcs16(pkt, n));
  if (corrupt_check) fcs ^= 0x0101;
  put_stuffed(out, static_cast<uint8_t>(fcs));
  put_stuffed(out, static_cast<uint8_t>(fcs >> 8));
  out.push_back(wire_flag);
}

void wire_decoder::reset() {
  raw_.clear();
  raw_count_ = 0;
  escaped_ = false;
  overflow_ = false;
  hunting_ = true;
  mono_need_ = 0;
}

bool wire_decoder::address_matches(uint8_t a) const {
  if (kind_ == link_kind::kvc) {
    // The station is the low two bits of the own address, with 0 read as 4, shifted left by two: 1
    // gives 0x04, 2 gives 0x08, 4 gives 0x10. There is no broadcast address on this link.
    const uint8_t station = static_cast<uint8_t>(((addr_.own & 3) ? (addr_.own & 3) : 4) << 2);
    return a == station;
  }
  return a == addr_.own || a == 0xFF;  // 255 is the broadcast address
}

wire_event wire_decoder::feed(uint8_t byte) {
  if (kind_ == link_kind::mono) return feed_mono(byte);
  if (byte != wire_flag) {
    ++raw_count_;
    if (overflow_) return wire_event::none;
    if (escaped_) {
      raw_.push_back(static_cast<uint8_t>(byte ^ 0x20));
      escaped_ = false;
    } else if (byte == wire_escape) {
      escaped_ = true;
    } else {
      raw_.push_back(byte);
    }
    // The allowance of 3 is for an address byte and two check bytes. After overflow `raw_` stops
    // growing, and the rest of the frame is swallowed up to its flag.
    if (raw_.size() > wire_max_request + 3) overflow_ = true;
    return wire_event::none;
  }
  wire_event ev = end_stuffed_frame();
  raw_.clear();
  raw_count_ = 0;
  escaped_ = false;
  overflow_ = false;
  return ev;
}

wire_event wire_decoder::end_stuffed_frame() {
  if (raw_count_ == 0) return wire_event::none;  // back-to-back flags
  if (raw_count_ <= 2) return wire_event::noise;
  // Must come before the check: `raw_` was cut short, so its FCS would report a long frame as
  // bad_check.
  if (overflow_) return wire_event::too_long;
  // A trailing lone escape is a damaged frame.
  if (escaped_ || raw_.size() < 3 || fcs16(raw_.data(), raw_.size()) != fcs_good)
    return wire_event::bad_check;
  size_t start = 0;
  const size_t end = raw_.size() - 2;
  if (addr_.present) {
    // Tested after the FCS, so a damaged address byte counts as bad_check and not as another
    // station's frame.
    if (!address_matches(raw_[0])) return wire_event::not_for_us;
    start = 1;
  }
  if (end <= start) return wire_event::noise;  // an address byte and nothing else
  body_.assign(raw_.begin() + static_cast<std::ptrdiff_t>(start),
               raw_.begin() + static_cast<std::ptrdiff_t>(end));
  return wire_event::frame;
}

// Monosync: hunt for the sync character, read the length field (total frame
// length minus 1, high byte first), then the rest of the frame.
wire_event wire_decoder::feed_mono(uint8_t byte) {
  if (hunting_) {
    if (byte == mono_sync) {
      hunting_ = false;
      raw_.clear();
      mono_need_ = 2;
    }
    return wire_event::none;
  }
  raw_.push_back(byte);
  if (raw_.size() == 2) {
    const size_t n = (static_cast<size_t>(raw_[0]) << 8) | raw_[1];
    // The smallest count is 6: two length bytes, the 0x02, two checksum bytes and one packet byte.
    // Refusing a bad length here keeps the decoder from swallowing later frames while it waits for
    // bytes.
    if (n < 6 || n > wire_max_request + 5) {
      reset();
      return wire_event::too_long;
    }
    mono_need_ = n;  // bytes after the sync character
    return wire_event::none;
  }
  if (raw_.size() < mono_need_) return wire_event::none;
  // Set before the check so that a bad frame also leaves the decoder looking for the next sync.
  // Until this point a 0x1D inside the frame is plain data.
  hunting_ = true;
  const uint16_t ck = static_cast<uint16_t>(raw_[3] | (raw_[4] << 8));
  const uint8_t* pkt = raw_.data() + 5;
  const size_t n = raw_.size() - 5;
  if (raw_[2] != 0x02 || mono_checksum(pkt, n) != ck) return wire_event::bad_check;
  body_.assign(pkt, pkt + n);
  return wire_event::frame;
}

}  // namespace kvsim
