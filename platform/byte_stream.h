// Plain byte streams for the offline tools: read a file (or standard input)
// from start to end, write a file (or standard output). Both are unbuffered:
// their callers read and write in large blocks of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class byte_source {
 public:
  virtual ~byte_source() = default;
  // Up to n bytes into buf: the count read, 0 at the end, -1 on an error
  // (error() then says what happened).
  virtual long read(uint8_t* buf, size_t n) = 0;
  virtual std::string error() const { return {}; }
  // Sources that can also be read at any offset (regular files, memory)
  // give their size here, before any read(); others give false.
  virtual bool sized(uint64_t& size) const {
    (void)size;
    return false;
  }
  // Up to n bytes from offset on, like read(); safe from several threads at
  // once. Only for sized sources.
  virtual long read_at(uint64_t offset, uint8_t* buf, size_t n) {
    (void)offset, (void)buf, (void)n;
    return -1;
  }
};

class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // All n bytes, or false (error() then says what happened).
  virtual bool write(const char* buf, size_t n) = 0;
  virtual std::string error() const { return {}; }
};

// Bytes held in memory; the source does not own them.
class memory_source : public byte_source {
 public:
  memory_source(const uint8_t* data, size_t size, size_t chunk = SIZE_MAX)
      : data_(data), size_(size), chunk_(chunk ? chunk : 1) {}
  long read(uint8_t* buf, size_t n) override;
  // Sized (for read_at) only when every read may take all it asks for.
  bool sized(uint64_t& size) const override {
    size = size_;
    return chunk_ == SIZE_MAX && at_ == 0;
  }
  long read_at(uint64_t offset, uint8_t* buf, size_t n) override;

 private:
  const uint8_t* data_;
  size_t size_, at_ = 0, chunk_;  // chunk: most bytes handed out by one read
};

class string_sink : public byte_sink {
 public:
  bool write(const char* buf, size_t n) override {
    text.append(buf, n);
    return true;
  }
  std::string text;
};

// The file at path, or standard input for "-". Null when it cannot be opened;
// err then holds the reason.
std::unique_ptr<byte_source> open_file_source(const std::string& path, std::string& err);
// The file at path, created or truncated, or standard output for "-".
std::unique_ptr<byte_sink> open_file_sink(const std::string& path, std::string& err);
// Standard error.
std::unique_ptr<byte_sink> open_error_sink();
