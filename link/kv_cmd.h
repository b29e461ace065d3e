// The command codes of the diagnostic packets and the error responses.
#pragma once

#include <cstdint>

// Sorts codes by how err_chk treats a response that begins with one in a good frame.
// error_rejected makes it set status 4, keep copies of both buffers and count the packet;
// error_passed leaves the status at 3, so the requester has to look at the code byte itself to
// notice the refusal.
enum class cmd_kind : uint8_t { request, error_rejected, error_passed };

// The code is matched as a whole byte, so one carrying an extra high bit, such as 0x8C for 0x0C,
// finds no row.
struct cmd_code_row {
  uint8_t code;
  cmd_kind kind;
  const char* what;
};

// In code order.
inline constexpr cmd_code_row kCmdCodes[] = {
    {0x00, cmd_kind::request, "version"},
    {0x02, cmd_kind::request, "peek byte"},
    {0x03, cmd_kind::request, "peek word"},
    {0x04, cmd_kind::request, "peek double word"},
    {0x05, cmd_kind::request, "poke byte"},
    {0x06, cmd_kind::request, "poke word"},
    {0x07, cmd_kind::request, "poke double word"},
    {0x08, cmd_kind::request, "port output byte"},
    {0x09, cmd_kind::request, "port output word"},
    {0x0A, cmd_kind::request, "port input byte"},
    {0x0B, cmd_kind::request, "port input word"},
    {0x0C, cmd_kind::request, "status"},
    {0x0D, cmd_kind::request, "vocoder peek"},
    {0x0E, cmd_kind::request, "vocoder poke"},
    {0x0F, cmd_kind::request, "set log mask"},
    {0x10, cmd_kind::request, "get log packet"},
    {0x11, cmd_kind::request, "NV peek"},
    {0x12, cmd_kind::request, "NV poke"},
    {0x13, cmd_kind::error_rejected, "command not recognised"},
    {0x14, cmd_kind::error_rejected, "incorrect or inconsistent parameters"},
    {0x15, cmd_kind::error_rejected, "invalid length"},
    {0x16, cmd_kind::error_passed, "command not accepted from this device"},
    {0x17, cmd_kind::error_passed, "error in a transaction with the vocoder"},
    {0x18, cmd_kind::error_passed, "handset not in the proper mode"},
    {0x19, cmd_kind::request, "searcher information"},
    {0x1A, cmd_kind::request, "Markov statistics"},
    {0x1B, cmd_kind::request, "Markov reset"},
    {0x1D, cmd_kind::request, "time stamp"},
    {0x1E, cmd_kind::request, "neighbour scaling"},
    {0x1F, cmd_kind::request, "debug messages"},
    {0x20, cmd_kind::request, "key press"},
    {0x21, cmd_kind::request, "keypad lock"},
    {0x22, cmd_kind::request, "screen contents"},
    {0x23, cmd_kind::request, "protocol parameters"},
    {0x24, cmd_kind::request, "set protocol parameter"},
    {0x26, cmd_kind::request, "NV read"},
    {0x27, cmd_kind::request, "NV write"},
    {0x29, cmd_kind::request, "mode change"},
    {0x2A, cmd_kind::request, "error log read"},
    {0x2B, cmd_kind::request, "error log clear"},
    {0x2C, cmd_kind::request, "SER counters reset"},
    {0x2D, cmd_kind::request, "SER counters report"},
    {0x2E, cmd_kind::request, "analog test command"},
    {0x2F, cmd_kind::request, "DIP switch mask read"},
    {0x30, cmd_kind::request, "DIP switch mask set"},
    {0x31, cmd_kind::request, "vocoder PCM loopback"},
    {0x32, cmd_kind::request, "vocoder packet loopback"},
    {0x35, cmd_kind::request, "originate call"},
    {0x36, cmd_kind::request, "end call"},
    {0x3C, cmd_kind::request, "sequence numbers on"},
    {0x3D, cmd_kind::request, "sleep on or off"},
    {0x3F, cmd_kind::request, "phone state"},
    {0x40, cmd_kind::request, "pilot sets"},
    {0x41, cmd_kind::request, "service programming code"},
    {0x42, cmd_kind::error_passed, "NV refused: service programming code not entered"},
    {0x43, cmd_kind::request, "protocol parameters (13k models)"},
    {0x44, cmd_kind::request, "change to data mode"},
};

// The row of a code, or null for a code that is not in the table.
constexpr const cmd_code_row* cmd_find(uint8_t code) {
  // A plain scan from the front: the result does not depend on the order of the rows while codes
  // are unique; with a duplicate the first row would win.
  for (const cmd_code_row& r : kCmdCodes) {
    // The loop variable must stay a reference: the address returned is that of the row in the
    // static table, which outlives the call, while a copy's would dangle.
    if (r.code == code) return &r;
  }
  // Reached for gaps in the table such as 0x01 or 0x1C, so callers test for null before reading
  // the row.
  return nullptr;
}

// Error responses that err_chk turns into status 4.
constexpr bool cmd_is_rejected_error(uint8_t code) {
  // err_chk passes 0 for an answer with no bytes; 0x00 is a request row, so an empty answer is not
  // taken as a rejection.
  const cmd_code_row* r = cmd_find(code);
  // 0x13 gives true; 0x16 gives false because it is error_passed, and 0x01 because it has no row.
  return r != nullptr && r->kind == cmd_kind::error_rejected;
}
