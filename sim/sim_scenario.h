// Scenario files: a timeline of commands that set the handset's identity,
// its radio scene, calls, message bursts and faults. The format is described
// in docs/sim_scenario.md.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kvsim {

struct scenario_event {
  double at = 0;                   // seconds from the start (of each repeat)
  std::vector<std::string> words;  // the command and its arguments
  int line = 0;
};

struct scenario {
  std::vector<scenario_event> events;  // in time order
  double repeat_s = 0;                 // > 0: the timeline starts again after this

  // Parses the text; on failure `error` names the line and the reason.
  bool parse(const std::string& text, std::string& error);
  bool load(const std::string& path, std::string& error);
};

// Plays a scenario against the clock: yields each event once when its time
// has come (again on every repeat).
class scenario_player {
 public:
  explicit scenario_player(scenario s) : s_(std::move(s)) {}
  // The next due event at time t, or nullptr.
  const scenario_event* next(double t);

 private:
  scenario s_;
  size_t next_ = 0;
  double base_ = 0;
};

// True when the command name is one a scenario may use, with a plausible
// argument count.
bool scenario_command_known(const std::vector<std::string>& words);

}  // namespace kvsim
