#include "platform/store_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

bool store_file_probe() {
  bool existed = access(kStoreFileName, F_OK) == 0;
  int fd = open(kStoreFileName, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  if (!existed) unlink(kStoreFileName);
  return true;
}

namespace {

// The file, with a thread that syncs it about once a second after writes.
class store_io_file : public store_io {
 public:
  explicit store_io_file(int fd) : fd_(fd), syncer_([this] { sync_loop(); }) {}
  ~store_io_file() override {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_one();
    syncer_.join();
    if (dirty_.exchange(false)) fdatasync(fd_);
    close(fd_);
  }

  uint64_t size() override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
  }

  bool read(uint64_t off, void* dst, size_t n) override {
    auto* p = static_cast<uint8_t*>(dst);
    while (n > 0) {
      const ssize_t r = pread(fd_, p, n, static_cast<off_t>(off));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
      off += static_cast<uint64_t>(r);
    }
    return true;
  }

  bool write(uint64_t off, const void* src, size_t n) override {
    const auto* p = static_cast<const uint8_t*>(src);
    while (n > 0) {
      const ssize_t r = pwrite(fd_, p, n, static_cast<off_t>(off));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
      off += static_cast<uint64_t>(r);
    }
    return true;
  }

  bool truncate(uint64_t n) override { return ftruncate(fd_, static_cast<off_t>(n)) == 0; }

  void written() override {
    // The first write after a sync wakes the syncer, which sleeps while the
    // file is clean.
    if (!dirty_.exchange(true)) {
      std::lock_guard<std::mutex> l(m_);
      cv_.notify_one();
    }
  }

  bool sync() override {
    dirty_.store(false);
    return fdatasync(fd_) == 0;
  }

 private:
  void sync_loop() {
    // Signals are for the interrupt-level thread: the syncer never takes one.
    // (Blocking them here, not around the thread's creation, leaves the
    // creator's mask alone at every moment.)
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> l(m_);
    while (!stop_) {
      cv_.wait(l, [this] { return stop_ || dirty_.load(); });
      // About a second after the first write, so that a burst is one sync.
      cv_.wait_for(l, std::chrono::seconds(1), [this] { return stop_; });
      if (stop_) break;
      // The disk may take milliseconds: never while holding the lock that
      // the destructor takes.
      if (dirty_.exchange(false)) {
        l.unlock();
        fdatasync(fd_);
        l.lock();
      }
    }
  }

  int fd_;
  std::atomic<bool> dirty_{false};
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread syncer_;
};

}  // namespace

std::unique_ptr<store_io> store_io_open_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  // One program at a time: a second one in the folder would take the live
  // store for a crashed run's, write it out and empty it under the first.
  // The lock goes with the descriptor, so a killed program leaves none. A
  // file system that keeps no locks does without.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    errno = EWOULDBLOCK;
    return nullptr;
  }
  return std::make_unique<store_io_file>(fd);
}

bool store_io_mem::read(uint64_t off, void* dst, size_t n) {
  if (off > bytes.size() || n > bytes.size() - off) return false;
  std::memcpy(dst, bytes.data() + off, n);
  return true;
}

bool store_io_mem::write(uint64_t off, const void* src, size_t n) {
  if (fail_writes || off + n > fail_beyond) return false;
  if (bytes.size() < off + n) bytes.resize(off + n);
  std::memcpy(bytes.data() + off, src, n);
  return true;
}

bool store_io_mem::truncate(uint64_t n) {
  bytes.resize(n);
  return true;
}

bool store_file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool store_rename(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails when the new name
  // exists, so nothing is replaced either.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  return unlink(from.c_str()) == 0;
}

bool store_file_sync(std::FILE* f) { return std::fflush(f) == 0 && fsync(fileno(f)) == 0; }
