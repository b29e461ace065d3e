/*
 * Pins the exact bytes the encoder produces, then runs encoded, damaged and random bytes through
 * the decoder. The local `encode` returns one frame as a vector, and the local `feed` keeps just
 * the events that mean something, so a test can count what came out and then look at body().
 * Decoder tests mostly build their input with the encoder, which ties the two directions together;
 * the literal byte vectors keep them from agreeing on a shared mistake.
 */
#include "sim/sim_wire.h"

#include <gtest/gtest.h>

namespace kvsim {
namespace {

using bytes = std::vector<uint8_t>;

bytes encode(link_kind k, const bytes& pkt, bool corrupt = false) {
  bytes out;
  wire_encode(k, pkt.data(), pkt.size(), out, corrupt);
  return out;
}

// Feeds the bytes and returns the events that were not `none`.
std::vector<wire_event> feed(wire_decoder& d, const bytes& b) {
  // The decoder carries its state from one call to the next, so a test can feed several inputs in
  // a row to the same decoder.
  std::vector<wire_event> ev;
  for (uint8_t x : b)
    if (wire_event e = d.feed(x); e != wire_event::none) ev.push_back(e);
  return ev;
}

// Vectors from RFC 1662 practice and docs/link_framing.md.
TEST(WireEncode, StuffedFramesMatchTheDocumentedExamples) {
  // The check value is 0x9E25, sent low byte first, and no byte here needs an escape.
  EXPECT_EQ(encode(link_kind::async, {'a', 'b', 'c'}), (bytes{0x61, 0x62, 0x63, 0x25, 0x9E, 0x7E}));
  const bytes nine{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(static_cast<uint16_t>(~fcs16(nine.data(), nine.size())), 0x906E);
  const bytes e = encode(link_kind::async, {0x7E, 0x7D});
  EXPECT_EQ(e[0], 0x7D);
  EXPECT_EQ(e[1], 0x5E);
  EXPECT_EQ(e[2], 0x7D);
  EXPECT_EQ(e[3], 0x5D);
  // Taken from the end because the check bytes in between may be stuffed too, which would change
  // the length.
  EXPECT_EQ(e.back(), 0x7E);
}

TEST(WireEncode, MonosyncHeaderAndChecksum) {
  const bytes abc{0x61, 0x62, 0x63};
  // 0x6162 + 0x6300, the odd last byte padded with zero.
  EXPECT_EQ(mono_checksum(abc.data(), abc.size()), 0xC462);
  // The length is 6 for a frame of 7 bytes. The lone 0x0C sums to 0x0C00, so its checksum is sent
  // as 00 0C, ahead of the packet byte itself.
  EXPECT_EQ(encode(link_kind::mono, {0x0C}), (bytes{0x1D, 0x00, 0x06, 0x02, 0x00, 0x0C, 0x0C}));
}

// Frames of more than 125 bytes carry 0x00 at wire offsets 126, 252, ...
TEST(WireEncode, MonosyncTimeSyncBytes) {
  bytes pkt(300);
  // The top bit is set in each packet byte, so a 0x00 at an insertion offset can't be packet data.
  for (size_t i = 0; i < pkt.size(); ++i) pkt[i] = static_cast<uint8_t>(0x80 | (i & 0x7F));
  const bytes w = encode(link_kind::mono, pkt);
  ASSERT_EQ(w.size(), 306u + 2u);  // 306 frame bytes, two inserted
  EXPECT_EQ(w[126], 0x00);
  EXPECT_EQ(w[252], 0x00);
  bytes back;
  for (size_t i = 0; i < w.size(); ++i)
    if (i != 126 && i != 252) back.push_back(w[i]);
  EXPECT_EQ(bytes(back.begin() + 6, back.end()), pkt);
  // 119 packet bytes make a length field of 124: no insertion.
  EXPECT_EQ(encode(link_kind::mono, bytes(119, 0x11)).size(), 125u);
}

TEST(WireDecode, DropsDamagedFramesAndNoise) {
  struct row {
    const char* what;
    bytes wire;
    wire_event expect;
  };
  bytes good = encode(link_kind::async, {0x0C});
  bytes flipped = good;
  // 0x0C becomes 0x0D, which is neither flag nor escape: the framing stays intact and the check
  // alone catches the change.
  flipped[0] ^= 0x01;
  // Four bytes before the flag get past the noise limit of two, and the escape is still pending
  // when the flag arrives.
  const bytes lone_escape{0x0C, 0x12, 0x34, 0x7D, 0x7E};
  const row rows[] = {
      {"good", good, wire_event::frame},
      {"one bit flipped", flipped, wire_event::bad_check},
      {"two bytes between flags", {0x01, 0x02, 0x7E}, wire_event::noise},
      {"lone escape before the flag", lone_escape, wire_event::bad_check},
      {"corrupted check", encode(link_kind::async, {0x0C}, true), wire_event::bad_check},
      {"too long", bytes(wire_max_request + 10, 0x11), wire_event::too_long},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    wire_decoder d(link_kind::async, {});
    bytes w = r.wire;
    // The overlong row has no flag of its own. Its 522 bytes overflow the buffer, but the decoder
    // reports that only when a flag ends the frame.
    if (w.back() != 0x7E) w.push_back(0x7E);
    const auto ev = feed(d, w);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0], r.expect);
  }
}

TEST(WireDecode, BackToBackFlagsAreIgnored) {
  wire_decoder d(link_kind::async, {});
  EXPECT_TRUE(feed(d, {0x7E, 0x7E, 0x7E}).empty());
  bytes two = encode(link_kind::async, {0x0C});
  const bytes second = encode(link_kind::async, {0x00});
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(feed(d, two).size(), 2u);
  // Both frames were reported, yet body() keeps just the later one; a caller has to read it after
  // each `frame` event.
  EXPECT_EQ(d.body(), bytes{0x00});
}

TEST(WireDecode, MultiDropAddresses) {
  struct row {
    link_kind link;
    uint8_t own, sent;
    wire_event expect;
  };
  // On the KVC link `sent` is the station number shifted left by two, so own address 4 answers to
  // 0x10. Address 255 is the broadcast on the SDLC link.
  const row rows[] = {
      {link_kind::sdlc, 1, 1, wire_event::frame},
      {link_kind::sdlc, 1, 255, wire_event::frame},
      {link_kind::sdlc, 1, 2, wire_event::not_for_us},
      {link_kind::sdlc, 7, 0, wire_event::not_for_us},
      {link_kind::kvc, 1, 0x04, wire_event::frame},
      {link_kind::kvc, 4, 0x10, wire_event::frame},
      {link_kind::kvc, 2, 0x08, wire_event::frame},
      {link_kind::kvc, 1, 0x08, wire_event::not_for_us},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.own) + " gets " + std::to_string(r.sent));
    wire_decoder d(r.link, {true, r.own});
    // The encoder adds no address, so it goes in as the first packet byte and is covered by the
    // FCS.
    const auto ev = feed(d, encode(r.link, {r.sent, 0x0C}));
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0], r.expect);
    if (r.expect == wire_event::frame) {
      EXPECT_EQ(d.body(), bytes{0x0C});
    }
  }
}

TEST(WireDecode, MonosyncHuntsForTheSyncCharacter) {
  wire_decoder d(link_kind::mono, {});
  bytes w{0x55, 0x66};  // noise before the frame
  const bytes f = encode(link_kind::mono, {0x1F, 0x02, 0x00});
  w.insert(w.end(), f.begin(), f.end());
  auto ev = feed(d, w);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], wire_event::frame);
  EXPECT_EQ(d.body(), (bytes{0x1F, 0x02, 0x00}));
  bytes bad = f;
  bad[4] ^= 0xFF;  // checksum
  // The same decoder is used again without a reset: after a good frame it is already hunting for
  // the next sync.
  ev = feed(d, bad);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], wire_event::bad_check);
  // A length field below the header's own size is refused at once.
  ev = feed(d, {0x1D, 0x00, 0x02});
  // `too_long` stands for any refused length, here 2 where at least 6 is needed. The event comes
  // with the third byte, before any packet data.
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], wire_event::too_long);
}

}  // namespace
}  // namespace kvsim

namespace kvsim {
namespace {

// Random line noise into every decoder: no crash, and every frame it yields
// fits the limits.
TEST(WireDecode, RandomBytesAreSafe) {
  for (link_kind k : {link_kind::async, link_kind::sdlc, link_kind::mono, link_kind::kvc}) {
    wire_decoder d(k, {k == link_kind::sdlc || k == link_kind::kvc, 1});
    // A fixed seed makes each run repeat the same bytes. It must not be zero, since the shifts and
    // XORs below would then yield zero forever.
    uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < 200000; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // Skew towards the framing bytes so that frames do start and end.
      uint8_t b = static_cast<uint8_t>(x);
      // The two choices use bits above the low byte that supplies `b`. Where both apply, the sync
      // character wins because it is assigned last.
      if ((x >> 20) % 16 == 0) b = wire_flag;
      if ((x >> 24) % 32 == 0) b = mono_sync;
      if (d.feed(b) == wire_event::frame) {
        ASSERT_LE(d.body().size(), wire_max_request + 5);
      }
    }
  }
}

}  // namespace
}  // namespace kvsim
