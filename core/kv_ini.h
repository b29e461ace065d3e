// kv.ini and the command line: the settings chosen before anything starts
// (core/settings.h). The command line is applied after the file and overrides it.
//
// kv.ini is a text file of tag and value lines, read in pieces of at most 128
// characters (a longer line is handled, and numbered, as several lines). A
// piece is split into tokens at blanks, tabs, "=", ":", line ends and NUL
// bytes; the first token is the tag, the second its value. Tags and values
// are compared without regard to case, and any leading part of a keyword is
// accepted for it: the first keyword in table order that begins with the text
// wins ("mod" is model, "a" async_baudrate). Lines whose first token begins
// with ";" and lines without tokens are skipped. The tags handset_port,
// nav_port, log_store and nav_unit come after the eight classic ones, so
// abbreviations of those keep their meaning; their value is the rest of the
// line, with blanks and one leading "=" or ":" removed (a value may hold
// ":"). nav_unit takes "nmea", optionally followed by a rate (4800 when
// none): the navigation unit then speaks NMEA 0183.
//
// Messages go to the standard output. A bad line is reported and skipped
// (ini_fail); a bad multi-drop address ends the program with status 1
// (ini_fatal); "?" or a bad command-line argument prints the usage text and
// ends it with status 0.
#pragma once

#include <cstddef>
#include <cstdio>

// The tags in table order; findtag returns an index into it, or kIniTagCount.
inline constexpr const char* kIniTags[] = {
    "model",      "async_baudrate", "gps",          "willow",   "mono_pad",  "sleep",
    "multi_addr", "protocol",       "handset_port", "nav_port", "log_store", "nav_unit",
};
inline constexpr int kIniTagCount = static_cast<int>(sizeof kIniTags / sizeof kIniTags[0]);

// Reads kv.ini from the current directory; true when it set both a model and a
// link. When the file is missing, asks on the standard input whether to go on.
bool ini_init_from_file();
// The same for the file at path (ini_init_from_file reads "kv.ini").
bool ini_read_file(const char* path);
// Index 0..10 of the first tag that begins with token (lower-cased in place),
// or kIniTagCount when none does.
int findtag(char* token);
// "kv.ini:  MESSAGE, line: N"; the caller goes on with the next line.
void ini_fail(const char* message, int line);
// Prints the fatal message, closes the file and ends the program with status 1.
[[noreturn]] void ini_fatal(const char* message, int line);
// Where the messages go: ini_messages when set, else the standard output
// (the line of a bad setting also to the screen's start-up notes).
extern FILE* ini_messages;
FILE* ini_out();
// Applies one setting as the kv.ini line "tag value" would; returns the
// message that line would get ("Invalid model", ...) without printing it, or
// nullptr when the setting was taken.
const char* ini_apply_setting(const char* tag, const char* value);
// Applies the command-line options; returns argc.
int proc_cmd_line(int argc, char** argv);
