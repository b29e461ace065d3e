// kv-sim's options: parsed from the command line of the program, or, for the
// simulator inside the console, from the environment variable KVSIM_ARGS.
#pragma once

#include <string>
#include <vector>

#include "sim/sim_handset_device.h"
#include "sim/sim_nav.h"
#include "sim/sim_runner.h"

namespace kvsim {

struct sim_options {
  bool handset = true;
  handset_device_config dev;
  port_config port;
  bool nav = false;
  nav_config nav_cfg;
  port_config nav_port;
  bool help = false;
  bool rate_given = false;
  bool nav_rate_given = false;
  bool addr_off = false;    // --no-address
  bool addr_given = false;  // --address
  bool spc_given = false;   // --spc-file
};

// Applies the arguments on top of `o`; false with `error` set on a bad one.
bool sim_parse_options(const std::vector<std::string>& args, sim_options& o, std::string& error);
// Fills in what depends on other options (rates by link and unit, KVC
// addressing, the service programming code from KVSIM_SPC).
void sim_finish_options(sim_options& o);
// Splits KVSIM_ARGS-style text at blanks.
std::vector<std::string> sim_split_args(const char* text);
const char* sim_help_text();

}  // namespace kvsim
