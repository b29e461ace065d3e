#include "platform/setup_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

bool setup_file_read(const char* name, size_t max, std::vector<uint8_t>* out) {
  out->clear();
  // Not blocking on a fifo or a device of that name: only a plain file is read.
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return true;  // there, but nothing to read: refused by its size
  }
  out->resize(max + 1);
  size_t got = 0;
  while (got < out->size()) {
    const ssize_t n = read(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->resize(got);
  return true;
}

bool setup_file_replace(const char* name, const uint8_t* data, size_t n) {
  const std::string tmp = std::string(name) + ".tmp";
  unlink(tmp.c_str());  // one left by a crash; a link planted there is not followed
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < n;) {
    const ssize_t w = write(fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0)
      ok = false;
    else
      done += static_cast<size_t>(w);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), name) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void setup_build_stamp(char out[18]) {
  struct stat st {};
  time_t t = 0;
  if (stat("/proc/self/exe", &st) == 0) t = st.st_mtime;
  struct tm tm {};
  if (t == 0 || gmtime_r(&t, &tm) == nullptr) {
    // Without the program file: the time this file was compiled.
    char text[64];
    std::snprintf(text, sizeof text, "%-8.8s %-8.8s", __DATE__, __TIME__);
    std::memcpy(out, text, 17);
    out[17] = '\0';
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::memcpy(out, text, 17);
  out[17] = '\0';
}
