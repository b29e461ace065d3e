// Where command lines come from: the script screen's command line or a stack
// of up to five open script files; and where parse errors are reported.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr int kInputFile = 1;
inline constexpr int kInputCmdLine = 2;
inline constexpr int kFstackDepth = 5;
inline constexpr int kFnameLen = 32;

struct fstack_entry {
  FILE* handle;
  char name[kFnameLen + 1];  // the first 32 characters of the path given to RUN
  int saved_lineno;          // line count of the file that ran this one
};

extern int input_type;
extern fstack_entry fstack[kFstackDepth];
extern int fstack_idx;         // open files, 0..5
extern fstack_entry* infile;   // the file being read
extern const char* fname_ptr;  // file name used in error messages
extern int lineno;             // line within the current file
extern bool bail_out;          // abandon every script file (Ctrl+B)
extern bool script_status;     // a command waits to be processed

// At start: the argument queues, command-line input, no open files.
void parse_init();
// Reads the next line into pbuf; true when there is one to parse.
bool get_next_command();
// Opens a script file and makes it current; true on success.
bool push_fstack(const char* path);
// The same for a file already open (nullptr: it could not be opened), on a
// stack with room; the stack takes it over and closes it.
bool push_fstack_file(FILE* file, const char* path);
// Script files that could not be opened or nested (counted, never reset).
extern uint32_t fstack_open_failures;
// Errors yyerror reported (counted, never reset).
extern uint32_t parse_errors;
// Closes the current script file; true while a file remains open.
bool pop_fstack();
// Reports a parse error with its location.
void yyerror(const char* message);
// The location text yyerror appends: "command line" or the line and file.
void parse_location(char* out, size_t size);
