/*
 * Implements the byte streams over memory and over file descriptors. The open functions turn a
 * path into an fd_source or fd_sink and report a failed open through err; after that, a stream
 * keeps its own error text. Descriptors opened here belong to the stream and are closed with it,
 * while the standard ones are only borrowed.
 */
#include "platform/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

long memory_source::read(uint8_t* buf, size_t n) {
  // The smallest limit wins: with 2 bytes left, a chunk of 4 and n = 5, take is 2, and the next
  // call returns 0 for the end.
  size_t take = std::min({n, size_ - at_, chunk_});
  if (take) std::memcpy(buf, data_ + at_, take);
  at_ += take;
  return static_cast<long>(take);
}

long memory_source::read_at(uint64_t offset, uint8_t* buf, size_t n) {
  // Must come first: past the end, size_ - offset below would wrap to a huge count.
  if (offset >= size_) return 0;
  size_t take = std::min<uint64_t>(n, size_ - offset);
  if (take) std::memcpy(buf, data_ + offset, take);
  return static_cast<long>(take);
}

namespace {

class fd_source : public byte_source {
 public:
  fd_source(int fd, bool owned) : fd_(fd), owned_(owned) {
    // The file is read once from start to end.
    posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~fd_source() override {
    if (owned_) close(fd_);
  }
  long read(uint8_t* buf, size_t n) override {
    // Set even when the read fails; from here on sized() answers false.
    read_ = true;
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<long>(got);
      if (errno == EINTR) continue;
      err_ = std::strerror(errno);
      return -1;
    }
  }
  std::string error() const override { return err_; }
  // A regular file opened here (not standard input, whose offset is the
  // caller's), before anything was read from it.
  bool sized(uint64_t& size) const override {
    struct stat st;
    if (!owned_ || read_ || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
  }
  long read_at(uint64_t offset, uint8_t* buf, size_t n) override {
    for (;;) {
      // pread takes its own offset and leaves the descriptor's position alone, so parallel calls
      // do not disturb each other.
      ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<long>(got);
      if (errno == EINTR) continue;
      return -1;
    }
  }

 private:
  int fd_;
  bool owned_;
  bool read_ = false;
  std::string err_;
};

class fd_sink : public byte_sink {
 public:
  fd_sink(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~fd_sink() override {
    if (owned_) close(fd_);
  }
  bool write(const char* buf, size_t n) override {
    // One write may take only part: if 60 of 100 bytes go out, the next round offers the remaining
    // 40.
    while (n > 0) {
      ssize_t put = ::write(fd_, buf, n);
      if (put < 0) {
        if (errno == EINTR) continue;
        err_ = std::strerror(errno);
        return false;
      }
      buf += put;
      n -= static_cast<size_t>(put);
    }
    return true;
  }
  std::string error() const override { return err_; }

 private:
  int fd_;
  bool owned_;
  std::string err_;
};

}  // namespace

std::unique_ptr<byte_source> open_file_source(const std::string& path, std::string& err) {
  if (path == "-") return std::make_unique<fd_source>(STDIN_FILENO, false);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<fd_source>(fd, true);
}

std::unique_ptr<byte_sink> open_file_sink(const std::string& path, std::string& err) {
  if (path == "-") return std::make_unique<fd_sink>(STDOUT_FILENO, false);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    err = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<fd_sink>(fd, true);
}

std::unique_ptr<byte_sink> open_error_sink() {
  return std::make_unique<fd_sink>(STDERR_FILENO, false);
}
