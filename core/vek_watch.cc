/*
 * Compares each copy of the executive's state with what earlier copies left in the watch, and
 * signals a stall once nothing has changed for the limit. Time comes in as now_ms, so the outcome
 * depends only on the sequence of calls. The report formats a single copy and uses no watch state.
 */
#include "core/vek_watch.h"

#include <cstdio>

bool VekStallWatch::step(const VekPeek& p, int64_t now_ms) {
  int64_t longest = -1;
  // The current task runs no executive code.
  if (p.curr != curr_ || p.progress != progress_) {
    curr_ = p.curr;
    progress_ = p.progress;
    curr_since_ms_ = now_ms;
  } else if (p.curr != vek_idle_task() && now_ms - curr_since_ms_ >= limit_ms_) {
    longest = now_ms - curr_since_ms_;
  }
  // A ready task is not switched in.
  for (int i = 0; i < p.count; ++i) {
    const VekPeekTask& t = p.task[i];
    if (t.tcb == vek_idle_task()) continue;
    Seen* s = nullptr;
    for (Seen& e : seen_) {
      if (e.tcb == t.tcb) s = &e;
    }
    for (Seen& e : seen_) {
      if (s == nullptr && e.tcb == nullptr) s = &e;
    }
    if (s == nullptr) continue;
    const bool starved = t.wait == 0 && t.tcb != p.curr;
    // The clock restarts on any change and on each peek where the task is not starved, so the wait
    // counts from the first starved peek. Starved at 0 ms with the same slices up to 5000 ms meets
    // a 5000 ms limit.
    if (s->tcb != t.tcb || !starved || !s->starved || s->slices != t.slices) {
      *s = Seen{t.tcb, t.slices, starved, now_ms};
    } else if (now_ms - s->since_ms >= limit_ms_ && now_ms - s->since_ms > longest) {
      longest = now_ms - s->since_ms;
    }
  }
  if (longest < 0) {
    reported_ = false;
    return false;
  }
  // A second task that starts to starve during a reported stall gives no new report, and
  // stalled_ms_ keeps the value from the firing step.
  if (reported_) return false;
  reported_ = true;
  stalled_ms_ = longest;
  return true;
}

namespace {

std::string name_of(const TCB_TYP* t, const VekTaskName* names, int n) {
  // Tested before the table, so the idle task needs no entry.
  if (t == vek_idle_task()) return "idle";
  for (int i = 0; i < n; ++i) {
    if (names[i].tcb == t) return names[i].name;
  }
  return "?";
}

}  // namespace

std::string vek_stall_report(const VekPeek& p, int64_t stalled_ms, const VekTaskName* names,
                             int name_count) {
  std::string out;
  char line[400];
  std::snprintf(line, sizeof line,
                "kv: a task has been ready for %.1f s and no task has run since\n"
                "CURR_TASK %s  BEST_TASK %s  interrupt level %d\n"
                "task      TCB_PRI  TCB_WAIT  TCB_SIGS  TCB_SLICES\n",
                stalled_ms / 1000.0, name_of(p.curr, names, name_count).c_str(),
                name_of(p.best, names, name_count).c_str(), p.int_level);
  out += line;
  for (int i = 0; i < p.count; ++i) {
    const VekPeekTask& t = p.task[i];
    std::snprintf(line, sizeof line, "%-8s  %7u  0x%04X    0x%04X    %10u  %s%s%s\n",
                  name_of(t.tcb, names, name_count).c_str(), t.pri, t.wait, t.sigs, t.slices,
                  t.wait == 0 ? "ready" : "waits", t.tcb == p.curr ? " CURR" : "",
                  t.tcb == p.best ? " BEST" : "");
    out += line;
  }
  return out;
}
