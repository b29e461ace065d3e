// Files of the saved setup: a whole-file read, a replacement that never
// leaves half a file, and the stamp of the running build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads the whole file (at most max bytes; one more is read so that a larger
// file shows as larger). False when it cannot be opened.
bool setup_file_read(const char* name, size_t max, std::vector<uint8_t>* out);
// Writes the bytes to a temporary file beside name, flushes them to the disk,
// then renames it over name: a crash at any point leaves the old file or the
// new one whole. False when any step fails (the old file is then untouched).
bool setup_file_replace(const char* name, const uint8_t* data, size_t n);
// The running build's stamp, "mm/dd/yy hh:mm:ss" (UTC) and a zero: when the
// program file was made, so every new build has a stamp of its own.
void setup_build_stamp(char out[18]);
