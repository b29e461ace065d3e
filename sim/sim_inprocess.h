// kv-sim inside the console: `handset_port sim` and `nav_port sim`.
//
// Each call starts the simulated device on its own threads (they are not tasks
// of the executive) and returns the console's end of a connected descriptor
// pair, which the console's port code reads and writes as it would a tty.
// Returns -1 when the simulator cannot start.
#pragma once

#include <string>

int kvsim_open_handset();
int kvsim_open_nav();

// The counts of the handset opened last, as kv-sim prints them ("received N
// answered N ... injected_dropped N ..."), for tests that compare them with
// the console's counters; "" before the first kvsim_open_handset().
std::string kvsim_handset_counts();
// Options as for kv-sim, used by the next kvsim_open_handset() or
// kvsim_open_nav() in place of the environment variable KVSIM_ARGS (for
// tests: "--fast --drop 0.1 --seed 7"); "" goes back to KVSIM_ARGS.
void kvsim_set_args(const std::string& args);
