// Tells a stuck executive from a busy or idle one, from successive copies of
// its state (vek_peek), and writes what every task waits for. The thread that
// takes the copies and writes the file is platform/stall_watch.h.
#pragma once

#include <cstdint>
#include <string>

#include "core/vek.h"

struct VekTaskName {
  const TCB_TYP* tcb;
  const char* name;
};

class VekStallWatch {
 public:
  explicit VekStallWatch(int64_t limit_ms = 5000) : limit_ms_(limit_ms) {}
  // Feeds the state seen at now_ms. True once per stall, when for limit_ms
  // either a ready task that is not current has not been switched in, or
  // the current task (not the idle one) has made no executive call. It is
  // armed again once neither holds.
  bool step(const VekPeek& p, int64_t now_ms);
  // How long the stall that step reported had lasted.
  int64_t stalled_ms() const { return stalled_ms_; }

 private:
  struct Seen {
    const TCB_TYP* tcb = nullptr;
    uint16_t slices = 0;
    bool starved = false;  // ready and not current
    int64_t since_ms = 0;
  };
  int64_t limit_ms_;
  Seen seen_[VekPeek::kMaxTasks];
  const TCB_TYP* curr_ = nullptr;
  uint64_t progress_ = 0;
  int64_t curr_since_ms_ = 0;
  bool reported_ = false;
  int64_t stalled_ms_ = 0;
};

// What every task waits for, one line each, for the file kv.stall. names may
// be null; a task not named shows its priority only.
std::string vek_stall_report(const VekPeek& p, int64_t stalled_ms, const VekTaskName* names,
                             int name_count);
