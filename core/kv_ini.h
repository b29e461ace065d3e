// kv.ini and the command line.
#pragma once

#include <cstddef>

// Reads kv.ini from the current directory; true when it set both a model and a link.
bool ini_init_from_file();
// Index 0..10 of the first tag that begins with token (lower-cased in place), or
// the number of tags when none does.
int findtag(char* token);
void ini_fail(const char* message, int line);
[[noreturn]] void ini_fatal(const char* message, int line);
int proc_cmd_line(int argc, char** argv);
