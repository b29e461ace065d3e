// kv-sim inside the console: `handset_port sim` and `nav_port sim`.
//
// Each call starts the simulated device on its own threads (they are not tasks
// of the executive) and returns the console's end of a connected descriptor
// pair, which the console's port code reads and writes as it would a tty.
// Returns -1 when the simulator cannot start.
#pragma once

int kvsim_open_handset();
int kvsim_open_nav();
