// Test helpers: an output that records every line, and NV packets built from
// item data.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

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
