// A scripted handset for the polling displays: answers by command code from
// queued responses (the last one repeats), or not at all.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "core/kv_poll.h"
#include "link/diag_req.h"

namespace poll_test {

using bytes = std::vector<uint8_t>;

struct handset {
  std::map<uint8_t, std::deque<bytes>> answers;
  std::vector<bytes> requests;

  static handset*& current() {
    static handset* h = nullptr;
    return h;
  }
  static void exchange(diag_req_type* req) {
    handset* h = current();
    const uint8_t* pkt = req->tx_buf + kPktOffset;
    h->requests.emplace_back(pkt, pkt + req->tx_len);
    auto it = h->answers.find(pkt[0]);
    if (it == h->answers.end() || it->second.empty()) {
      req->status = kStatusTimeout;
      return;
    }
    const bytes rsp = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    std::memcpy(req->rx_buf + kPktOffset, rsp.data(), rsp.size());
    req->rx_len = static_cast<uint16_t>(rsp.size());
    req->status = kStatusReceived;
  }

  handset() {
    current() = this;
    poll_exchange = exchange;
  }
  ~handset() {
    poll_exchange = poll_exchange_com;
    current() = nullptr;
  }
  void answer(uint8_t cmd, const bytes& rsp) { answers[cmd] = {rsp}; }
  void queue(uint8_t cmd, const bytes& rsp) { answers[cmd].push_back(rsp); }
  void silence(uint8_t cmd) { answers.erase(cmd); }
  int count(uint8_t cmd) const {
    int n = 0;
    for (const auto& r : requests) n += !r.empty() && r[0] == cmd;
    return n;
  }
};

inline void put16(bytes& b, size_t off, uint16_t v) {
  if (b.size() < off + 2) b.resize(off + 2);
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(bytes& b, size_t off, uint32_t v) {
  put16(b, off, static_cast<uint16_t>(v));
  put16(b, off + 2, static_cast<uint16_t>(v >> 16));
}
inline void put_text(bytes& b, size_t off, const char* s, size_t n) {
  if (b.size() < off + n) b.resize(off + n);
  for (size_t i = 0; i < n; ++i) b[off + i] = static_cast<uint8_t>(s[i]);
}

}  // namespace poll_test
