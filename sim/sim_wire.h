// The four framings of the handset port as the handset sees them
// (docs/link_framing.md): the byte-stuffed frames of the asynchronous link and
// of the SDLC and KVC card emulations, and the raw monosync frames.
//
// The decoder takes the console's bytes one at a time and yields complete
// request packets; the encoder turns a response packet into wire bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvsim {

enum class link_kind : uint8_t { async, sdlc, mono, kvc };

constexpr uint8_t wire_flag = 0x7E;
constexpr uint8_t wire_escape = 0x7D;
constexpr uint8_t mono_sync = 0x1D;
constexpr uint16_t fcs_good = 0xF0B8;
// Longest request body the decoder keeps (the console's requests are at most
// 273 bytes with headers); longer frames are dropped whole.
constexpr size_t wire_max_request = 512;

uint16_t fcs16(const uint8_t* p, size_t n, uint16_t fcs = 0xFFFF);
// 16-bit ones'-complement sum of big-endian words, carries folded back in.
uint16_t mono_checksum(const uint8_t* p, size_t n);

// Appends the wire form of one response packet; on the monosync link the
// time-sync bytes go into long frames. `corrupt_check` sends a wrong FCS (or
// monosync checksum), for fault injection.
void wire_encode(link_kind kind, const uint8_t* pkt, size_t n, std::vector<uint8_t>& out,
                 bool corrupt_check = false);

// What the decoder made of the bytes so far.
enum class wire_event : uint8_t {
  none,        // need more bytes
  frame,       // a complete, checked request in `body` (address byte removed)
  bad_check,   // a frame whose FCS or checksum failed (dropped)
  too_long,    // a frame longer than wire_max_request (dropped)
  not_for_us,  // a good frame for another multi-drop address (dropped)
  noise,       // one or two bytes between flags (dropped)
};

struct wire_address {
  bool present = false;  // the request carries an address byte (multi-drop on, KVC)
  uint8_t own = 1;       // the handset's multi-drop address 1..254
};

class wire_decoder {
 public:
  wire_decoder(link_kind kind, wire_address addr) : kind_(kind), addr_(addr) {}
  wire_event feed(uint8_t byte);
  // Forget a partial frame (the monosync receiver after a gap on the line).
  void reset();
  const std::vector<uint8_t>& body() const { return body_; }
  link_kind kind() const { return kind_; }

 private:
  wire_event end_stuffed_frame();
  wire_event feed_mono(uint8_t byte);
  bool address_matches(uint8_t a) const;

  link_kind kind_;
  wire_address addr_;
  std::vector<uint8_t> raw_;   // unescaped bytes of the frame being received
  std::vector<uint8_t> body_;  // the last complete request
  size_t raw_count_ = 0;       // raw bytes since the last flag
  bool escaped_ = false;
  bool overflow_ = false;
  // monosync
  bool hunting_ = true;
  size_t mono_need_ = 0;
};

}  // namespace kvsim
