// Test helpers: an output that records every line, and NV packets built from
// item data.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "link/fake_handset.h"
#include "nv/nv_items.h"
#include "nv/nv_out.h"

// Records lines as "L:text" (result), "E:text" (error), "W:text" (warning,
// message and detail joined as the script window shows them) and
// "F:status/code" or "F:short" (a failed exchange).
class nv_recorder : public nv_out {
 public:
  void line(const char* text) override { lines.push_back(std::string("L:") + text); }
  void error(const char* text) override { lines.push_back(std::string("E:") + text); }
  void warning(const char* message, const char* detail) override {
    lines.push_back(std::string("W:") + message + "  " + (detail ? detail : ""));
  }
  void failed(int status, uint8_t code) override {
    lines.push_back("F:" + std::to_string(status) + "/" + std::to_string(code));
  }
  void short_response() override { lines.push_back("F:short"); }
  std::vector<std::string> lines;
};

// A 133-byte NV packet with the given command, item code and item data from
// byte 0 of the data; the rest is zero.
inline std::vector<uint8_t> nv_packet(uint8_t cmd, uint16_t code,
                                      std::initializer_list<uint8_t> data, uint16_t status = 0) {
  std::vector<uint8_t> p(nv_pkt_len, 0);
  p[0] = cmd;
  p[1] = uint8_t(code);
  p[2] = uint8_t(code >> 8);
  size_t i = nv_data_off;
  for (uint8_t b : data) p[i++] = b;
  p[nv_status_off] = uint8_t(status);
  p[nv_status_off + 1] = uint8_t(status >> 8);
  return p;
}

// A handset's NV items as raw item data, per index for indexed items: the
// answer to an NV read or write request as the handset gives it (status 5,
// never written, for an item it does not hold).
struct nv_item_store {
  fake_handset::answer answer(const fake_handset::bytes& req_packet) {
    fake_handset::answer a{kStatusReceived, req_packet};
    a.packet.resize(nv_pkt_len);
    const uint8_t* req = a.packet.data();
    uint8_t* rsp = a.packet.data();
    const uint16_t code = uint16_t(req[1] | req[2] << 8);
    const nv_item_type* item = nv_item_by_code(code);
    const uint32_t key = code << 8 | (item && item->index != nv_index::none ? req[3] : 0);
    uint16_t status = 0;
    if (req[0] == nv_write_cmd) {
      std::memcpy(items[key].data(), req + nv_data_off, nv_data_len);
    } else if (auto it = items.find(key); it != items.end()) {
      std::memcpy(rsp + nv_data_off, it->second.data(), nv_data_len);
    } else {
      status = 5;
    }
    rsp[nv_status_off] = uint8_t(status);
    rsp[nv_status_off + 1] = 0;
    return a;
  }
  std::map<uint32_t, std::array<uint8_t, nv_data_len>> items;
};
