// The number encodings the NV displays and writes use (MIN1, MIN2, MCC, MNC).
// They belong to the encodings library; the NV code calls them through these
// hooks so that it builds and is tested on its own. A hook left empty acts as
// a refusal: the display shows its placeholder, the write fails.
#pragma once

#include <cstdint>

struct nv_codec_type {
  bool (*min1_to_str)(uint32_t min1, char* out);  // out: 9 bytes
  bool (*min2_to_str)(uint16_t min2, char* out);  // out: 6 bytes
  bool (*mcc_to_str)(uint16_t mcc, char* out);    // out: 4 bytes
  bool (*mnc_to_str)(uint16_t mnc, char* out);    // out: 3 bytes
  bool (*str_to_min1)(const char* text, uint32_t* min1);
  bool (*str_to_min2)(const char* text, uint16_t* min2);
  bool (*str_to_mnc)(const char* text, uint8_t* mnc);
};

extern nv_codec_type nv_codec;
