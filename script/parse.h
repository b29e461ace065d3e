// The lexer of the command language: cuts the line in pbuf into tokens for the
// parser. Runs in the main task only.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kPbufSize = 512;

// The line being parsed, zero-filled before each line is read. Words and
// strings are terminated in place, so string tokens point into it.
extern char pbuf[kPbufSize];
// Read position in pbuf (an index, so it can never point outside it).
extern size_t p;

// Value of the last token: the number, (segment << 16) + offset, the index in
// pbuf of a string's text, a command's index in cmd_tab, an NV item's row, or
// a keyword's value.
extern int32_t yylval;  // defined by the parser (grammar.y)

// Next token code, with yylval set.
int yylex();
// Text of a STRING token value.
const char* lex_text(int32_t value);

// True when text starts with a segment:offset address; stores its value.
bool addr_check(const char* text, uint32_t* value);

// Drops the held-back character and moves the read position to the start of
// pbuf (the start of every line).
void lex_reset();
