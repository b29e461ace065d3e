// A fresh folder of its own for each test that writes log files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace log_test {

using bytes = std::vector<uint8_t>;

class temp_dir {
 public:
  temp_dir() {
    char tmpl[] = "/tmp/kv-log-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (d) path_ = d;
    old_ = getcwd(nullptr, 0);
    if (d == nullptr || chdir(d) != 0) ADD_FAILURE() << "no temporary folder";
  }
  ~temp_dir() {
    if (old_ && chdir(old_) != 0) ADD_FAILURE() << "cannot go back";
    std::free(old_);
    if (!path_.empty()) std::system(("rm -rf " + path_).c_str());
  }

 private:
  std::string path_;
  char* old_ = nullptr;
};

inline bytes read_file(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// A log packet of len bytes of the kind bit, its bytes after the header
// filled from seed (shorter than the header: cut off there).
inline bytes packet(uint8_t bit, size_t len, uint8_t seed, uint64_t stamp = 0) {
  bytes p(len < 12 ? 12 : len, 0);
  p[0] = static_cast<uint8_t>(len);
  p[1] = static_cast<uint8_t>(len >> 8);
  p[2] = bit;
  p[3] = 0x10;
  for (int i = 0; i < 8; ++i) p[4 + i] = static_cast<uint8_t>(stamp >> (8 * i));
  for (size_t i = 12; i < len; ++i) p[i] = static_cast<uint8_t>(seed + i);
  p.resize(len);
  return p;
}

}  // namespace log_test
