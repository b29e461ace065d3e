// kv-run: command scripts against a handset without the terminal. The same
// executive, link, com task, command language and actions as kv; what the
// script screen would show goes to the standard output as transcript lines,
// or as one JSON object a line per command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exit statuses: the worst of the run's commands, or how it was cut short.
inline constexpr int kRunOk = 0;
inline constexpr int kRunExchangeFailed = 1;  // a time-out, an error response, a refusal
inline constexpr int kRunScriptError = 2;     // a syntax error, a script that cannot be opened
inline constexpr int kRunNoLink = 3;          // the handset port never opened
inline constexpr int kRunTimedOut = 124;      // --timeout ran out
inline constexpr int kRunSignalBase = 128;    // + the signal's number (SIGTERM, SIGINT, SIGHUP)

struct run_input {
  enum class kind : uint8_t { file, stdin_file, command };
  kind what;
  std::string text;  // the path, or the command line
};

struct run_options {
  std::vector<run_input> inputs;  // in the order given
  // Settings in place of kv.ini (any one given: kv.ini is not read).
  std::string port, model, protocol, rate;
  bool keep_going = false;
  bool json = false;
  std::string log_file, log_mask;
  double timeout_s = 0;  // 0: no bound
  bool help = false;
};

// Reads the arguments; false with a message for a bad one.
bool run_parse_args(int argc, char** argv, run_options& options, std::string& error);
const char* run_usage();

// How one command went, for the exit status and the JSON line.
enum class run_status : uint8_t { ok, failed, syntax, script, interrupted };
const char* run_status_name(run_status s);
int run_exit_for(run_status s);

struct run_exchange {
  std::vector<uint8_t> request, response;
  uint16_t status;
};
// Whether an exchange failed as its requester sees it: no status 3, nothing
// received, or an answer with another code (a rejection).
bool run_exchange_failed(const run_exchange& x);
// The bytes in upper-case hexadecimal; the digits of a service programming
// code as "**" (request code 0x41, and a rejection that echoes it).
std::string run_hex(const std::vector<uint8_t>& bytes, bool secret);

struct run_record {
  std::string command;             // as read, SPC digits masked
  std::string location;            // "command line" or "Line: N  File: NAME", as errors show it
  std::vector<std::string> lines;  // the texts shown
  std::vector<run_exchange> exchanges;
  run_status status = run_status::ok;
  double ms = 0;
};
// One JSON object, no newline.
std::string run_json(const run_record& r);

// The program.
int kv_run_main(int argc, char** argv);
