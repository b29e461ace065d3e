// The item lists of HELP NV_READ and HELP NV_WRITE ("nvread.hlp" and
// "nvwrite.hlp"), made from the catalogue and the write forms so that they
// always match what the commands accept.
#pragma once

#include <string>
#include <vector>

// Lines of at most 74 characters, one item (or its continuation) each.
std::vector<std::string> nv_help_read_lines();
std::vector<std::string> nv_help_write_lines();

// Writes both files into `dir`; false when one cannot be written.
bool nv_help_write_files(const std::string& dir);
