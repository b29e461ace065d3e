// NV_WRITE: the request builder for every item's parameters, and the reading
// of calibration tables from data files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "nv/nv_out.h"

// One NV_WRITE parameter as the command line gave it: a number, or a text (a
// quoted string or a word that is no keyword).
struct nv_arg {
  bool is_text;
  uint32_t num;
  const char* text;  // NUL-terminated, when is_text
};

// Writes the item data of the request (from packet offset 3; at least
// nv_pkt_len bytes) from the parameters for `model`. Data bytes it does not
// write keep what the buffer held. Returns false after a failure, most of
// which show a line first; the caller then reports the command as incorrect.
bool nv_write_build(uint8_t* req, uint16_t code, const nv_arg* args, size_t nargs, uint16_t model,
                    nv_out& out);

// Value kinds of data files.
constexpr int nv_file_u8 = 0;
constexpr int nv_file_s8 = 1;
constexpr int nv_file_u16 = 2;

// Reads `count` values of `kind` from the named data file into `dest` (room
// for `dest_len` bytes). Returns false after reporting the error.
bool vals_from_file(const char* name, size_t count, uint8_t* dest, size_t dest_len, int kind,
                    nv_out& out);

// The reader behind it: 0 success, 1 the file ended (or could not be read)
// before `count` values, 2 a value out of range or not a number.
int arg_read(std::FILE* file, size_t count, uint8_t* dest, int kind);

// Reports a data-file error (1 or 2) as two error lines.
void bad_file_rpt(const char* name, int error, nv_out& out);

// The parameters NV_WRITE takes for an item, as shown by HELP NV_WRITE; empty
// for an item that cannot be written.
std::string nv_write_params(uint16_t code);
