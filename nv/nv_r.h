// NV_READ: the request builder and the display of the handset's answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nv/nv_out.h"

// Lines never exceed this many characters.
constexpr size_t nv_line_max = 74;

// Checks the modifier (the number after the item keyword, 0 when none was
// given) against the item's index limits for `model` and fills the request
// (at least nv_pkt_len bytes): command 38, the item code and, for indexed
// items, the modifier's low byte in data byte 0; other data bytes are left as
// they are. Returns false after a warning when the modifier is out of range.
bool nv_read_build(uint16_t code, uint32_t modifier, uint8_t* req, uint16_t model, nv_out& out);

// Shows a response of `len` bytes (a full one is nv_pkt_len; missing bytes
// read as zero, nothing past `len` is read). Returns true when the item or its
// status was shown, false for a wrong command code and an invalid port mode.
bool nv_read_rsp_display(const uint8_t* rsp, size_t len, uint16_t model, nv_out& out);

// Shows `count` bytes, eight to a line: style 0 as "0x" and two hex digits,
// style 3 as signed decimal numbers.
constexpr int nv_table_hex = 0;
constexpr int nv_table_signed = 3;
void display_table(const uint8_t* bytes, size_t count, int style, nv_out& out);
