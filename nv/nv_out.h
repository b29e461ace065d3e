// Where the NV commands show their lines: the script screen at run time (the
// actions adapt it), a recorder in the tests.
#pragma once

#include <cstdint>

class nv_out {
 public:
  virtual ~nv_out() = default;
  // A result line (colour 3).
  virtual void line(const char* text) = 0;
  // An error line (colour 4), shown as it is.
  virtual void error(const char* text) = 0;
  // A warning: the message, two blanks and the detail (which may be null).
  virtual void warning(const char* message, const char* detail) = 0;
  // An exchange that failed: its status (4 error, 5 time-out) and the code
  // found in the response buffer.
  virtual void failed(int status, uint8_t rsp_code) = 0;
  // A response that echoed the command but ended before its fields.
  virtual void short_response() = 0;
};
