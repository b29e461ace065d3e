// A file size limit that stands for a full disk in tests: while it lives, a
// write past `room` bytes of a file fails (EFBIG) instead of raising SIGXFSZ.
// Both are restored when it goes.
#pragma once

#include <sys/resource.h>

#include <csignal>

class file_size_limit {
 public:
  explicit file_size_limit(rlim_t room) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ign, &old_action_);
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit lim = old_limit_;
    lim.rlim_cur = room;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    sigaction(SIGXFSZ, &old_action_, nullptr);
  }
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;

 private:
  struct sigaction old_action_ {};
  rlimit old_limit_{};
};
