// Writes nvread.hlp and nvwrite.hlp into the directory given (default: the
// current one).
#include <cstdio>

#include "nv/nv_help.h"

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : ".";
  if (!nv_help_write_files(dir)) {
    std::fprintf(stderr, "nv_help_gen: cannot write the help files in %s\n", dir);
    return 1;
  }
  return 0;
}
