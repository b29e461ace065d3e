// The file in the current directory that backs the log store, and the small
// byte-level interface the store is written through.
//
// Every write goes to the kernel at once (pwrite), so a record that the store
// accepted survives a crash of the program. Syncs to the disk are left to a
// background thread that runs about once a second while there are unsynced
// writes: a power loss loses at most about the last second, and no append
// waits for the disk. Nothing here takes the executive's interrupt lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kStoreFileName = "kv.log.store";

// True when the store's file can be created (or opened) for writing here. A
// file that this probe created is removed again; one left behind by an
// earlier run is kept for recovery.
bool store_file_probe();

// Random-access bytes behind the log store. Results are true on success;
// nothing throws. One task uses an object at a time.
class store_io {
 public:
  virtual ~store_io() = default;
  virtual uint64_t size() = 0;
  // Exactly n bytes at off into dst; false on an error or a short file.
  virtual bool read(uint64_t off, void* dst, size_t n) = 0;
  // All n bytes at off; false when the system refused any of them.
  virtual bool write(uint64_t off, const void* src, size_t n) = 0;
  virtual bool truncate(uint64_t n) = 0;
  // Asks for a sync soon (the file version syncs about once a second).
  virtual void written() = 0;
  // Syncs now.
  virtual bool sync() = 0;
};

// The file at path, created if missing (permissions 0644), locked for this
// object alone. nullptr when it cannot be opened for reading and writing, or
// (errno EWOULDBLOCK) while another holds it.
std::unique_ptr<store_io> store_io_open_file(const std::string& path);

// Bytes in memory, for tests: writes fail once the size would pass
// fail_beyond (a full disk); read errors can be switched on.
class store_io_mem : public store_io {
 public:
  std::vector<uint8_t> bytes;
  uint64_t fail_beyond = UINT64_MAX;
  bool fail_writes = false;
  int syncs = 0;

  uint64_t size() override { return bytes.size(); }
  bool read(uint64_t off, void* dst, size_t n) override;
  bool write(uint64_t off, const void* src, size_t n) override;
  bool truncate(uint64_t n) override;
  void written() override {}
  bool sync() override {
    ++syncs;
    return true;
  }
};

bool store_file_exists(const std::string& path);
// Renames a file without replacing one of the new name; false on failure
// (errno EEXIST when the new name is taken).
bool store_rename(const std::string& from, const std::string& to);
// Writes what f buffers and syncs the file to the disk; false on an error.
bool store_file_sync(std::FILE* f);
