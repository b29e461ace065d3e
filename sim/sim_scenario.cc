/*
 * Turns scenario text into a time-ordered list of checked commands and hands them out as the clock
 * reaches them. A file is read whole and parsed line by line: comments are stripped, the time is
 * settled, then the command is tested against a table of names and argument counts before its
 * values are checked. Parsing stops at the first bad line. The player walks the list with an index
 * and a base time that moves on with each repeat.
 */
#include "sim/sim_scenario.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim/sim_faults.h"

namespace kvsim {
namespace {

struct command_rule {
  const char* name;
  size_t min_args, max_args;
};
// Every scenario command and its argument counts (docs/sim_scenario.md).
constexpr command_rule command_rules[] = {
    {"esn", 1, 1},          {"number", 2, 2},     {"rf", 1, 1},       {"pilot", 2, 3},
    {"ramp", 3, 3},         {"drop-pilot", 1, 1}, {"dial", 1, 2},     {"page", 0, 0},
    {"answer", 0, 0},       {"end", 0, 0},        {"messages", 1, 2}, {"clear-messages", 0, 0},
    {"message-rate", 1, 1}, {"log-scale", 1, 1},  {"fault", 2, 2},    {"silence", 1, 1},
    {"hangup", 0, 0},
};

bool number(const std::string& s, double& v) {
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  // The whole word must be used up: "1.5" passes, while "1.5s" and an empty word fail.
  return end != s.c_str() && *end == '\0';
}

// Checks the arguments of a known command; "" when they are good.
std::string check_arguments(const std::vector<std::string>& w) {
  // Indexes w[1] and w[2] unchecked, so scenario_command_known() must have accepted the words
  // first.
  const std::string& c = w[0];
  double v = 0;
  auto numbers_from = [&](size_t first) {
    for (size_t i = first; i < w.size(); ++i)
      if (!number(w[i], v)) return false;
    return true;
  };
  if (c == "pilot" || c == "ramp" || c == "drop-pilot" || c == "messages" || c == "message-rate" ||
      c == "log-scale" || c == "silence") {
    if (!numbers_from(1)) return "'" + c + "' takes numbers";
    if ((c == "pilot" || c == "ramp" || c == "drop-pilot") &&
        (std::stod(w[1]) < 0 || std::stod(w[1]) > 511))
      return "a pilot PN is 0..511";
  } else if (c == "esn") {
    char* end = nullptr;
    std::strtoul(w[1].c_str(), &end, 16);
    if (*end != '\0') return "'esn' takes a hexadecimal number";
  } else if (c == "number") {
    size_t digits = 0;
    // Only digits are counted and other characters pass, so 555-010-1234 has its ten.
    for (char ch : w[2]) digits += ch >= '0' && ch <= '9';
    if ((w[1] != "0" && w[1] != "1") || digits != 10) return "'number' takes 0 or 1 and ten digits";
  } else if (c == "rf") {
    if (w[1] != "cdma" && w[1] != "analog") return "'rf' takes cdma or analog";
  } else if (c == "fault") {
    static constexpr const char* kinds[] = {"drop",    "fcs",     "late",  "error",
                                            "garbage", "silence", "hangup"};
    bool known = false;
    for (const char* k : kinds) known = known || w[1] == k;
    fault_trigger t;
    if (!known) return "unknown fault '" + w[1] + "'";
    if (!t.parse(w[2])) return "bad fault trigger '" + w[2] + "'";
  } else if (c == "dial") {
    for (char ch : w[1])
      if (ch < '0' || ch > '9') return "'dial' takes digits";
  }
  return "";
}

}  // namespace

bool scenario_command_known(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  for (const auto& r : command_rules)
    if (words[0] == r.name) return words.size() - 1 >= r.min_args && words.size() - 1 <= r.max_args;
  return false;
}

bool scenario::parse(const std::string& text, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  double t = 0;
  // Clears what an earlier parse left. After a failure the events before the bad line remain,
  // unsorted.
  events.clear();
  repeat_s = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream ws(line);
    std::vector<std::string> words;
    for (std::string w; ws >> w;) words.push_back(w);
    if (words.empty()) continue;
    const std::string where = "line " + std::to_string(line_no) + ": ";
    if (words[0] == "at") {
      double v = 0;
      // Three words at least, so that a command is left once the time is removed.
      if (words.size() < 3) {
        error = where + "'at' needs a time and a command";
        return false;
      }
      const bool relative = words[1][0] == '+';
      if (!number(relative ? words[1].substr(1) : words[1], v) || v < 0) {
        error = where + "bad time '" + words[1] + "'";
        return false;
      }
      // t outlives the line: after "at 5 end" and "at +2 page", a following line without "at" also
      // gets 7.
      t = relative ? t + v : v;
      words.erase(words.begin(), words.begin() + 2);
    }
    if (words[0] == "repeat") {
      double v = 0;
      if (words.size() != 2 || !number(words[1], v) || v <= 0) {
        error = where + "'repeat' needs a period in seconds";
        return false;
      }
      repeat_s = v;
      continue;
    }
    if (!scenario_command_known(words)) {
      error = where + "unknown command or wrong arguments: '" + words[0] + "'";
      return false;
    }
    if (const std::string bad = check_arguments(words); !bad.empty()) {
      error = where + bad;
      return false;
    }
    events.push_back({t, words, line_no});
  }
  // Absolute times may go backwards in the text, so events are sorted; a stable sort keeps
  // commands of equal time in file order.
  std::stable_sort(events.begin(), events.end(),
                   [](const scenario_event& a, const scenario_event& b) { return a.at < b.at; });
  return true;
}

bool scenario::load(const std::string& path, std::string& error) {
  std::ifstream f(path);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::ostringstream all;
  all << f.rdbuf();
  return parse(all.str(), error);
}

const scenario_event* scenario_player::next(double t) {
  // The timeline restarts only when every event has been handed out and the period is over. The
  // base moves by the period, not to t, so late calls cause no drift: with a repeat of 10, an
  // event at 4 is due at 4, 14 and 24.
  if (next_ == s_.events.size() && s_.repeat_s > 0 && t >= base_ + s_.repeat_s) {
    base_ += s_.repeat_s;
    next_ = 0;
  }
  // One event per call, so a caller repeats the call until nullptr to get all that are due. The
  // pointer refers to the player's own list.
  if (next_ < s_.events.size() && t >= base_ + s_.events[next_].at) return &s_.events[next_++];
  return nullptr;
}

}  // namespace kvsim
