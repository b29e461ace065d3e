#include "script/parse_input.h"

#include <sys/stat.h>

#include <cstring>

#include "script/arg_queue.h"
#include "script/kvscript.h"
#include "script/parse.h"

int input_type = kInputCmdLine;
fstack_entry fstack[kFstackDepth];
int fstack_idx = 0;
fstack_entry* infile = nullptr;
const char* fname_ptr = "";
int lineno = 0;
bool bail_out = false;
bool script_status = false;
uint32_t fstack_open_failures = 0;
uint32_t parse_errors = 0;

void parse_init() {
  arg_init();
  input_type = kInputCmdLine;
  fstack_idx = 0;
  for (auto& e : fstack) {
    if (e.handle != nullptr) fclose(e.handle);
    e.handle = nullptr;
  }
  infile = nullptr;
  fname_ptr = "";
  lineno = 0;
  bail_out = false;
  script_status = false;
  lex_reset();
  memset(pbuf, 0, sizeof pbuf);
}

bool push_fstack(const char* path) {
  if (fstack_idx >= kFstackDepth) {
    ++fstack_open_failures;
    warning("Files nested too deeply", path);
    return false;
  }
  FILE* f = fopen(path, "r");
  // A directory opens for reading on Linux but cannot be read as lines.
  struct stat st {};
  if (f != nullptr && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
    fclose(f);
    f = nullptr;
  }
  return push_fstack_file(f, path);
}

bool push_fstack_file(FILE* f, const char* path) {
  if (f == nullptr) {
    ++fstack_open_failures;
    warning(" Cannot open file: ", path);
    return false;
  }
  fstack_entry& e = fstack[fstack_idx];
  e.handle = f;
  snprintf(e.name, sizeof e.name, "%s", path);
  e.saved_lineno = lineno;
  lineno = 0;
  fname_ptr = e.name;
  infile = &e;
  ++fstack_idx;
  return true;
}

bool pop_fstack() {
  if (fstack_idx == 0) {
    warning("File stack already empty", nullptr);
    return false;
  }
  fstack_entry& e = fstack[fstack_idx - 1];
  fclose(e.handle);
  e.handle = nullptr;
  --fstack_idx;
  if (fstack_idx > 0) {
    infile = &fstack[fstack_idx - 1];
    lineno = e.saved_lineno;
    fname_ptr = infile->name;
    return true;
  }
  infile = nullptr;
  fname_ptr = "";
  input_type = kInputCmdLine;
  p = 0;
  lineno = 0;
  return false;
}

namespace {

// One line of at most kPbufSize - 1 characters; a longer line comes in
// pieces. A read error ends the file as its end would. A line written with
// a carriage return before its newline reads as one with the newline alone.
bool read_file_line() {
  if (infile == nullptr || infile->handle == nullptr) return false;
  if (fgets(pbuf, static_cast<int>(kPbufSize), infile->handle) == nullptr) return false;
  const size_t n = strnlen(pbuf, kPbufSize);
  if (n >= 2 && pbuf[n - 2] == '\r' && pbuf[n - 1] == '\n') {
    pbuf[n - 2] = '\n';
    pbuf[n - 1] = 0;
  }
  return true;
}

}  // namespace

bool get_next_command() {
  memset(pbuf, 0, sizeof pbuf);
  bool result = false;
  if (input_type == kInputFile) {
    if (bail_out) {
      warning("Breaking out of script file!", nullptr);
      while (pop_fstack()) {
      }
      bail_out = false;
      result = false;
    } else if (read_file_line()) {
      result = true;
      if (disp_flag) script_echo(pbuf);
    } else {
      result = pop_fstack();
      // The parent parses the empty buffer as a line of its own, which the
      // driver counts: keep the parent's count right.
      if (result) --lineno;
    }
  } else if (script_status) {
    snprintf(pbuf, sizeof pbuf, "%s", cmd_line_str);
    result = true;
    if (disp_flag) script_echo(pbuf);
  }
  lex_reset();
  script_status = result;
  return result;
}

void parse_location(char* out, size_t size) {
  if (input_type != kInputFile) {
    snprintf(out, size, "command line");
    return;
  }
  char loc[31];
  memcpy(loc, "Line:       File:             ", sizeof loc);
  // One blank and the digits, padded to at least four characters, from
  // column 6; the file name, at most 12 characters, from column 18.
  char digits[16];
  snprintf(digits, sizeof digits, " %d", lineno);
  char num[16];
  const int n = snprintf(num, sizeof num, "%4s", digits);
  memcpy(loc + 6, num, n > 12 ? 12 : static_cast<size_t>(n));
  memcpy(loc + 18, fname_ptr, strnlen(fname_ptr, 12));
  snprintf(out, size, "%s", loc);
}

void yyerror(const char* message) {
  // The parser's own text for a full stack.
  if (strcmp(message, "memory exhausted") == 0) message = "yacc stack overflow";
  ++parse_errors;
  char loc[48];
  parse_location(loc, sizeof loc);
  warning(message, loc);
}
