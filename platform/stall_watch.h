// The field's evidence of a stuck executive: a thread of its own (it needs
// neither the processor nor, for more than a moment, the interrupt lock)
// looks at the executive every period_ms; when a task has been ready for
// limit_ms with no task running, it writes what every task waits for into
// path and shows a line on row 2 of the terminal.
#pragma once

#include "core/vek_watch.h"

// Starts the watch once; names must outlive it. Later calls do nothing.
void stall_watch_start(const char* path, const VekTaskName* names, int name_count,
                       int limit_ms = 5000, int period_ms = 1000);

// The line shown on row 2.
inline constexpr const char* kStallLine = "kv stalled: a ready task has not run; see kv.stall";
