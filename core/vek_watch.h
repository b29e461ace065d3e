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
  // Feeds the state seen at now_ms. True once per stall: when some task has
  // been ready for limit_ms while no task ran executive code (no hand-over,
  // no executive call). It is armed again once a task runs.
  bool step(const VekPeek& p, int64_t now_ms);
  int64_t stalled_ms(int64_t now_ms) const { return watching_ ? now_ms - since_ms_ : 0; }

 private:
  int64_t limit_ms_;
  bool watching_ = false;
  bool reported_ = false;
  uint64_t progress_ = 0;
  int64_t since_ms_ = 0;
};

// What every task waits for, one line each, for the file kv.stall. names may
// be null; a task not named shows its priority only.
std::string vek_stall_report(const VekPeek& p, int64_t stalled_ms, const VekTaskName* names,
                             int name_count);
