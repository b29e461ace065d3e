// The NV item catalogue: one table, read by the lexer's keyword table, HELP,
// NV_READ and NV_WRITE.
#pragma once

#include <cstddef>
#include <cstdint>

struct nv_item_type {
  const char* name;  // keyword, upper case
  uint16_t code;     // NV item number
  uint8_t nargs;     // arguments the NV_READ/NV_WRITE command line takes after the name
  // (the NV module adds the index kind and the data layout here)
};

extern const nv_item_type nv_items[];
extern const size_t nv_item_count;
