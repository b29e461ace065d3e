// The scripted handset of the tests: it stands in for the com task at the
// request queue, so every requester's own road (its record, com_exchange,
// err_chk, its parser) runs as in the program and only the link is missing.
// Header-only, for tests. One handset is installed at a time; the newest
// one serves until it is destroyed.
//
// An exchange is answered, in this order, by the queued answers for the
// request's command code (the last one repeats), by the answers queued in
// turn whatever the code, or by the respond function; with none of them the
// handset is silent: a time-out that leaves the response buffer as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/le_bytes.h"
#include "link/diag_req.h"
#include "link/kv_com.h"

namespace fake_handset {

using bytes = std::vector<uint8_t>;

struct answer {
  uint16_t status = kStatusReceived;  // what the link reports: 3, 4 or 5
  bytes packet;                       // from the command code on; its size is what arrived
  bool bad_frame = false;             // the frame failed its check
};

struct sent {
  bytes packet;              // the tx_len bytes from offset 6
  uint16_t response_length;  // the length the requester expects
  const diag_req_type* record;
};

class handset {
 public:
  handset() : previous_(current()) {
    current() = this;
    com_test_serve = serve;
  }
  ~handset() {
    current() = previous_;
    com_test_serve = previous_ != nullptr ? serve : nullptr;
  }
  // Serves again, silent and with no requests kept, after a test used the
  // real link (com_test_serve cleared).
  void reset() {
    by_code.clear();
    in_turn.clear();
    respond = nullptr;
    requests.clear();
    current() = this;
    com_test_serve = serve;
  }
  handset(const handset&) = delete;
  handset& operator=(const handset&) = delete;

  // Answers for one command code: answer replaces them, queue adds one.
  void answer(uint8_t code, const bytes& rsp) { by_code[code] = {{kStatusReceived, rsp}}; }
  void queue(uint8_t code, const bytes& rsp) { by_code[code].push_back({kStatusReceived, rsp}); }
  void silence(uint8_t code) { by_code.erase(code); }
  // An answer for the next exchange whatever its code.
  void next(bytes packet, uint16_t status = kStatusReceived, bool bad_frame = false) {
    in_turn.push_back({status, std::move(packet), bad_frame});
  }

  int count(uint8_t code) const {
    int n = 0;
    for (const auto& r : requests) n += !r.packet.empty() && r.packet[0] == code;
    return n;
  }
  std::vector<bytes> packets() const {
    std::vector<bytes> p;
    for (const auto& r : requests) p.push_back(r.packet);
    return p;
  }

  std::map<uint8_t, std::deque<fake_handset::answer>> by_code;
  std::deque<fake_handset::answer> in_turn;
  std::function<std::optional<fake_handset::answer>(const sent&)> respond;
  std::vector<sent> requests;

 private:
  static handset*& current() {
    static handset* h = nullptr;
    return h;
  }

  std::optional<fake_handset::answer> pick(const sent& s) {
    const uint8_t code = s.packet.empty() ? 0 : s.packet[0];
    auto it = by_code.find(code);
    if (it != by_code.end() && !it->second.empty()) {
      fake_handset::answer a = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
      return a;
    }
    if (!in_turn.empty()) {
      fake_handset::answer a = std::move(in_turn.front());
      in_turn.pop_front();
      return a;
    }
    if (respond) return respond(s);
    return std::nullopt;
  }

  // What the com task and the link driver would have done with the record.
  static void serve(diag_req_type* rec) {
    handset* h = current();
    const uint8_t* tx = rec->tx_buf + kPktOffset;
    h->requests.push_back({bytes(tx, tx + rec->tx_len), rec->rx_max, rec});
    rec->rx_len = 0;
    rec->frame_bad = 0;
    const std::optional<fake_handset::answer> a = h->pick(h->requests.back());
    if (!a || a->status == kStatusTimeout) {
      rec->status = kStatusTimeout;
      return;
    }
    const size_t n = std::min(a->packet.size(), kRspPktMax);
    if (n > 0) std::memcpy(rec->rx_buf + kPktOffset, a->packet.data(), n);
    rec->rx_len = static_cast<uint16_t>(n);
    rec->frame_bad = a->bad_frame ? 1 : 0;
    rec->status = a->status;
  }

  handset* previous_;
};

// Little-endian fields into a packet, which grows to hold them.
inline void put16(bytes& b, size_t off, uint16_t v) {
  if (b.size() < off + 2) b.resize(off + 2);
  le_put16(b.data() + off, v);
}
inline void put32(bytes& b, size_t off, uint32_t v) {
  if (b.size() < off + 4) b.resize(off + 4);
  le_put32(b.data() + off, v);
}

}  // namespace fake_handset
