// The files and arguments a user gives kv: kv.ini, the command line, the cell
// name file and the NV data files. A fatal error in kv.ini (or a usage
// message) ends the program; here the end comes back to the harness as an
// exception, so that the next input runs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyzer/kv_cell.h"
#include "core/kv_ini.h"
#include "fuzz/fuzz_util.h"
#include "nv/nv_w.h"

namespace {

struct program_end {
  int status;
};

void write_file(const char* name, fuzz::input& in) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  if (in.n) std::fwrite(in.p, 1, in.n, f);
  std::fclose(f);
}

}  // namespace

// The program's one way out (linked in place of it with --wrap).
extern "C" [[noreturn]] void __wrap__Z13platform_exiti(int status) { throw program_end{status}; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/kv-fuzz-files-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
  // kv.ini's warnings go to the standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input in{data, size};
  switch (in.u8() % 4) {
    case 0:
      write_file("kv.ini", in);
      try {
        ini_read_file("kv.ini");
      } catch (const program_end& e) {
        FUZZ_CHECK(e.status == 1);
      }
      break;
    case 1: {
      // Arguments separated by zero bytes.
      std::vector<std::string> args{"kv"};
      std::string cur;
      for (size_t i = 0; i < in.n; ++i) {
        if (in.p[i] == 0) {
          args.push_back(cur);
          cur.clear();
        } else {
          cur.push_back(static_cast<char>(in.p[i]));
        }
      }
      args.push_back(cur);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      try {
        proc_cmd_line(static_cast<int>(args.size()), argv.data());
      } catch (const program_end&) {
      }
      break;
    }
    case 2:
      write_file("kv_cell.nam", in);
      kv_cell_load("kv_cell.nam");
      for (int pn = -1; pn <= 512; pn += 37) kv_cell_lookup(pn);
      break;
    case 3: {
      const size_t count = 1 + in.u8() % 64;
      const int kind = in.u8() % 3;
      write_file("cal.dat", in);
      std::FILE* f = std::fopen("cal.dat", "r");
      if (f == nullptr) std::abort();
      const size_t width = kind == nv_file_u16 ? 2 : 1;
      uint8_t* dest = new uint8_t[count * width];
      arg_read(f, count, dest, kind);
      delete[] dest;
      std::fclose(f);
      break;
    }
  }
  return 0;
}
