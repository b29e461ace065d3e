#include "script/kv_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/kv_ini.h"
#include "core/settings.h"
#include "core/vek.h"
#include "link/kv_com.h"
#include "log/kvlogint.h"
#include "log/xms_log.h"
#include "platform/exit.h"
#include "platform/irq.h"
#include "platform/mono_clock.h"
#include "platform/serial_port.h"
#include "platform/store_file.h"
#include "script/kvscript.h"
#include "script/parse.h"
#include "script/parse_input.h"
#include "script/script_hooks.h"
#include "sim/sim_inprocess.h"

namespace {

constexpr uint8_t kSpcCode = 0x41;
constexpr uint8_t kLogFetchCode = 0x10;  // the log capture's own fetches, not a command's

constexpr const char* kUsage =
    "Usage: kv-run [options] SCRIPT...\n"
    "Runs command scripts against the handset without the terminal: the lines the\n"
    "script screen would show go to the standard output as transcript lines.\n"
    "SCRIPT is a script file, or - for the standard input.\n"
    "\n"
    "  -e COMMAND         run one command line (may be given several times; scripts\n"
    "                     and commands run in the order given)\n"
    "  --port VALUE       the handset port: a tty path, tcp:HOST:PORT or sim\n"
    "  --model NAME       handset model, as in kv.ini (mobile, portable, kv_lite, ...)\n"
    "  --protocol NAME    link: sdlc, monosync, async or kvc\n"
    "  --rate RATE        asynchronous rate: 9600 .. 115200, or 9.6k .. 115.2k\n"
    "                     (with any of these four kv.ini is not read; else it is)\n"
    "  --keep-going       run on after a failed command\n"
    "  --json             one JSON object a line per command instead of the transcript\n"
    "  --log FILE         capture log packets into FILE (with --mask HEX)\n"
    "  --timeout SECONDS  end the run after this long\n"
    "  --help             this text\n"
    "\n"
    "Exit status: 0 every command succeeded; 1 an exchange failed (time-out, error\n"
    "response, refusal); 2 a syntax error, a script that cannot be opened, a\n"
    "command refused before any exchange (or a bad option, or a --log file that\n"
    "could not be written, or log packets not recorded as the store was full);\n"
    "3 the handset port could not be opened; 124 --timeout ran out; 128 + N ended\n"
    "by signal N (SIGTERM, SIGINT, SIGHUP).\n";

// The run's state. Everything below runs in the run's tasks, one at a time,
// except the two interrupt-level entries (on_signal, on_timeout), which touch
// only quit_status and the quit task's signal, under the interrupt lock.
run_options opts;
TCB_TYP run_task;
TCB_TYP quit_task;
TIM_TYP run_timer;
constexpr uint16_t kRunPri = 100;
constexpr uint16_t kQuitPri = 0xFFF0;  // above the com task, below the quitting task
constexpr uint16_t kSigQuit = 0x0001;
constexpr uint16_t kSigTimer = 0x0001;
constexpr int kOpenWaitMs = 2500;  // the port's first open and two retries
constexpr int kMaskAttempts = 3;   // sends of the log mask before the capture is given up
uint16_t i_stack[3000];

int quit_status = -1;  // interrupt lock
bool quit_task_started = false;
bool finishing = false;
bool stdin_closed = false;
bool logging = false;  // --log: the store is open and the capture runs
uint32_t log_mask_option = kLogMaskStart;

bool in_command = false;
run_record rec;
int64_t rec_t0 = 0;
uint32_t rec_open_failures = 0;
uint32_t rec_parse_errors = 0;
bool rec_warned = false;  // a line of this command was shown as a warning
int worst = kRunOk;
bool stop_run = false;
std::string first_failure;  // for the standard error

void put_hex(std::string& out, uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 15]);
}

void json_string(std::string& out, const std::string& s) {
  out.push_back('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c >= 0x7F) {
      // Code page 437 bytes and control characters, one code point each.
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04X", c);
      out += u;
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

std::string without_newline(const char* text) {
  std::string s(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A line with nothing for the parser: blanks, or a comment.
bool blank_line(const std::string& s) {
  for (const char c : s) {
    if (c == ' ' || c == '\t') continue;
    return c == ';';
  }
  return true;
}

void emit(const run_record& r) {
  if (opts.json) {
    const std::string j = run_json(r);
    std::fwrite(j.data(), 1, j.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

void begin_record(const std::string& command, const std::string& location) {
  rec = run_record{};
  rec.command = command;
  rec.location = location;
  rec_t0 = mono_ns();
  rec_open_failures = fstack_open_failures;
  rec_parse_errors = parse_errors;
  rec_warned = false;
  in_command = true;
}

void end_record() {
  if (!in_command) return;
  in_command = false;
  rec.ms = static_cast<double>(mono_ns() - rec_t0) / 1e6;
  if (parse_errors != rec_parse_errors) {
    rec.status = run_status::syntax;
  } else if (fstack_open_failures != rec_open_failures) {
    rec.status = run_status::script;
  } else {
    for (const auto& x : rec.exchanges) {
      if (run_exchange_failed(x)) rec.status = run_status::failed;
    }
    // An answer the action refused to take (an SPC not accepted, a response
    // too short for its layout) is shown as a warning: that exchange failed.
    // A warning before any exchange (an argument out of range, too few, a
    // transcript that cannot be opened) means the command was not carried out.
    if (rec_warned) rec.status = rec.exchanges.empty() ? run_status::script : run_status::failed;
  }
  if (blank_line(rec.command) && rec.lines.empty() && rec.exchanges.empty()) {
    std::fflush(stdout);
    return;
  }
  emit(rec);
  if (rec.status == run_status::ok) return;
  const int code = run_exit_for(rec.status);
  if (code > worst) worst = code;
  if (first_failure.empty()) {
    first_failure =
        std::string(run_status_name(rec.status)) + "  " + rec.location + ": " + rec.command;
  }
  if (!opts.keep_going) stop_run = true;
}

// The command language's output: the transcript lines, or the record's.
void on_line(const char* text, uint8_t colour) {
  if (in_command) rec.lines.push_back(without_newline(text));
  if (in_command && colour == kColWarning) rec_warned = true;
  if (!opts.json) {
    transcript_put(stdout, text, colour);
  } else if (!in_command) {
    run_record loose;
    loose.location = "command line";
    loose.lines.push_back(without_newline(text));
    emit(loose);
  }
}

void on_command_begin(const char* line) {
  char masked[kPbufSize];
  spc_mask(line, masked, sizeof masked);
  char location[64];
  parse_location(location, sizeof location);
  std::string where = location;
  while (!where.empty() && where.back() == ' ') where.pop_back();
  begin_record(without_newline(masked), where);
}

void on_exchange(const uint8_t* request, uint16_t request_length, const uint8_t* response,
                 uint16_t response_length, uint16_t status) {
  if (!in_command || vek_self() != &run_task) return;
  if (request_length > 0 && request[0] == kLogFetchCode) return;
  rec.exchanges.push_back({std::vector<uint8_t>(request, request + request_length),
                           std::vector<uint8_t>(response, response + response_length), status});
}

// The captured packets into the --log file (the first free variant of its
// name); a failed save keeps the store, which the next start writes out.
// True when every packet taken is in the file: packets that found the store
// full were lost, and the run says how many.
bool save_log() {
  std::string used;
  const int rc = log_write_file(opts.log_file, &used);
  if (rc == kLogOk) {
    std::fprintf(stderr, "kv-run: log saved in %s\n", used.c_str());
  } else {
    std::fprintf(stderr, "kv-run: the log could not be written to %s; kept in the store\n",
                 opts.log_file.c_str());
  }
  const uint32_t lost = log_full_refusals();
  if (lost > 0)
    std::fprintf(stderr, "kv-run: %u log packets were not recorded: the log store was full\n",
                 static_cast<unsigned>(lost));
  log_release();
  return rc == kLogOk && lost == 0;
}

// Logging on with the --mask kinds: the handset gets the mask. It is the
// run's first exchange: one lost answer (a time-out, a damaged frame) must
// not cost the whole capture, so it is tried a few times.
void start_logging() {
  ex_mem_status = kLogOk;
  reset_log_force();  // no status screen here wants kinds of its own
  log_mask_g = log_mask_option & ~kLogMaskFixed;
  bool on = false;
  for (int attempt = 0; attempt < kMaskAttempts && !on; ++attempt) on = set_logging(0);
  if (!on) {
    std::fprintf(stderr, "kv-run: the handset did not take the log mask %08X\n", log_mask_g);
    if (worst < kRunExchangeFailed) worst = kRunExchangeFailed;
  }
}

[[noreturn]] void finish(int status) {
  dis_ints();
  const bool again = finishing;
  finishing = true;
  ena_ints();
  if (again) {
    for (;;) vek_wait(0x8000);  // the other way out is already on its way
  }
  vek_set_pri(kVekPriQuit);          // nothing else runs from here on
  if (logging) log_stop_fetching();  // but a log packet on its way is still recorded
  if (in_command) {
    rec.status = run_status::interrupted;
    rec.ms = static_cast<double>(mono_ns() - rec_t0) / 1e6;
    in_command = false;
    emit(rec);
  }
  com_close();
  timer_kill();
  if (tropen) script_close_transcript();
  std::fflush(stdout);
  // A capture that did not reach its file is a failed run, whatever the
  // commands did.
  if (logging && !save_log() && status < kRunScriptError) status = kRunScriptError;
  if (status == kRunTimedOut) {
    std::fprintf(stderr, "kv-run: the run took longer than %g s\n", opts.timeout_s);
  } else if (status >= kRunSignalBase) {
    std::fprintf(stderr, "kv-run: ended by signal %d\n", status - kRunSignalBase);
  } else if (!first_failure.empty()) {
    std::fprintf(stderr, "kv-run: %s\n", first_failure.c_str());
  }
  platform_exit(status);
}

void ask_quit(int status) {
  if (quit_status < 0) quit_status = status;
  if (quit_task_started) vek_set_sigs(&quit_task, kSigQuit);
}

void on_signal(int signo) {
  IntLock lock;
  ask_quit(kRunSignalBase + signo);
}
void on_timeout(void*) {
  IntLock lock;
  ask_quit(kRunTimedOut);
}

void quit_body(uint32_t) {
  dis_ints();
  quit_task_started = true;
  const bool pending = quit_status >= 0;
  ena_ints();
  if (!pending) vek_wait(kSigQuit);
  dis_ints();
  const int status = quit_status;
  ena_ints();
  finish(status);
}

bool wait_for_link() {
  for (int waited = 0; waited <= kOpenWaitMs; waited += 100) {
    if (serial_open_count(serial_unit::handset) > 0) return true;
    vek_timed_wait(kSigTimer, &run_timer, 29);  // about 100 ms
    vek_clr_sigs(vek_self(), kSigTimer);
  }
  return serial_open_count(serial_unit::handset) > 0;
}

// Runs the driver until the command line, or the script files it ran, are done.
void drive() {
  while (!stop_run && (script_status || input_type == kInputFile)) {
    script_parse_func();
    if (log_active) get_mobile_log();  // between commands as during their waits
    vek_set_pri(kRunPri);  // lets a signal's quit in between commands that make no exchange
  }
  if (stop_run) {
    while (fstack_idx > 0) pop_fstack();
    script_status = false;
  }
}

void run_file(const run_input& in) {
  begin_record(in.text, "command line");
  bool opened;
  if (in.what == run_input::kind::stdin_file) {
    FILE* f = nullptr;
    if (!stdin_closed) {
      const int fd = dup(STDIN_FILENO);
      if (fd >= 0) f = fdopen(fd, "r");
    }
    opened = push_fstack_file(f, "-");
    if (opened) input_type = kInputFile;
  } else {
    const uint32_t before = fstack_open_failures;
    act_run(in.text.c_str());
    opened = fstack_open_failures == before;
  }
  if (!opened) {
    end_record();
    return;
  }
  in_command = false;  // the file's own lines are the commands
  script_status = true;
  drive();
}

void run_main(uint32_t) {
  vek_def_task(&quit_task, nullptr, 0, kQuitPri, quit_body, 0);
  com_init();
  err_pkts = 0;
  timer_init();
  vek_def_timer(&run_timer, vek_self(), kSigTimer);
  parse_init();
  script_view.line = on_line;
  script_view.command_begin = on_command_begin;
  script_view.command_end = end_record;
  com_exchange_watch = on_exchange;
  if (opts.timeout_s > 0) {
    irq_add_periodic(std::max(1, static_cast<int>(opts.timeout_s * 1000)), on_timeout, nullptr);
  }
  if (!wait_for_link()) {
    std::fprintf(stderr, "kv-run: the handset port %s could not be opened\n", handset_port.c_str());
    finish(kRunNoLink);
  }
  if (logging) start_logging();
  for (const auto& in : opts.inputs) {
    if (stop_run) break;
    if (in.what == run_input::kind::command) {
      std::snprintf(cmd_line_str, sizeof cmd_line_str, "%s", in.text.c_str());
      input_type = kInputCmdLine;
      script_status = true;
      drive();
    } else {
      run_file(in);
    }
  }
  finish(worst);
}

int open_simulator(serial_unit unit) {
  return unit == serial_unit::handset ? kvsim_open_handset() : kvsim_open_nav();
}

// Descriptors 0 to 2 that are closed get /dev/null, so that no port or file
// of the run takes their numbers.
void guard_standard_descriptors() {
  stdin_closed = fcntl(STDIN_FILENO, F_GETFD) < 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    const int n = open("/dev/null", O_RDWR);
    if (n >= 0 && n != fd) {
      dup2(n, fd);
      close(n);
    }
  }
}

const char* rate_keyword(const std::string& rate) {
  static constexpr struct {
    const char* bps;
    const char* keyword;
  } kRates[] = {{"9600", "9.6k"},
                {"19200", "19.2k"},
                {"38400", "38.4k"},
                {"57600", "57.6k"},
                {"115200", "115.2k"}};
  for (const auto& r : kRates) {
    if (rate == r.bps) return r.keyword;
  }
  return rate.c_str();
}

// The settings: the options in place of kv.ini, or kv.ini. false: a bad option.
bool apply_settings(std::string& error) {
  ini_messages = stderr;  // the standard output is the transcript's
  if (opts.port.empty() && opts.model.empty() && opts.protocol.empty() && opts.rate.empty()) {
    struct stat st {};
    if (stat("kv.ini", &st) != 0) {
      // Nobody is there to answer kv's question: go on with the defaults.
      std::fprintf(stderr, "Warning:  Missing kv.ini file\n");
      return true;
    }
    ini_init_from_file();
    return true;
  }
  const struct {
    const char* option;
    const char* tag;
    std::string value;
  } settings[] = {{"--model", "model", opts.model},
                  {"--protocol", "protocol", opts.protocol},
                  {"--rate", "async_baudrate", rate_keyword(opts.rate)},
                  {"--port", "handset_port", opts.port}};
  for (const auto& s : settings) {
    if (s.value.empty()) continue;
    if (const char* message = ini_apply_setting(s.tag, s.value.c_str())) {
      error = std::string(s.option) + " " + s.value + ": " + message;
      return false;
    }
  }
  return true;
}

}  // namespace

const char* run_usage() { return kUsage; }

bool run_parse_args(int argc, char** argv, run_options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "-e") {
      if (!value(v)) return false;
      o.inputs.push_back({run_input::kind::command, v});
    } else if (a == "-") {
      o.inputs.push_back({run_input::kind::stdin_file, "-"});
    } else if (a == "--port") {
      if (!value(o.port)) return false;
    } else if (a == "--model") {
      if (!value(o.model)) return false;
    } else if (a == "--protocol") {
      if (!value(o.protocol)) return false;
    } else if (a == "--rate") {
      if (!value(o.rate)) return false;
    } else if (a == "--keep-going") {
      o.keep_going = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--log") {
      if (!value(o.log_file)) return false;
    } else if (a == "--mask") {
      if (!value(o.log_mask)) return false;
    } else if (a == "--timeout") {
      if (!value(v)) return false;
      char* end = nullptr;
      o.timeout_s = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(o.timeout_s > 0) || o.timeout_s > 2e6) {
        error = "--timeout " + v + ": a number of seconds above 0 expected";
        return false;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      o.inputs.push_back({run_input::kind::file, a});
    }
  }
  if (!o.help && o.inputs.empty()) {
    error = "no script or -e command given";
    return false;
  }
  return true;
}

const char* run_status_name(run_status s) {
  switch (s) {
    case run_status::ok:
      return "ok";
    case run_status::failed:
      return "failed";
    case run_status::syntax:
      return "syntax error";
    case run_status::script:
      return "script error";
    case run_status::interrupted:
      return "interrupted";
  }
  return "?";
}

int run_exit_for(run_status s) {
  switch (s) {
    case run_status::ok:
      return kRunOk;
    case run_status::failed:
      return kRunExchangeFailed;
    case run_status::syntax:
    case run_status::script:
      return kRunScriptError;
    case run_status::interrupted:
      return kRunOk;  // the way it was cut short decides
  }
  return kRunOk;
}

bool run_exchange_failed(const run_exchange& x) {
  if (x.status != kStatusReceived || x.response.empty()) return true;
  return x.request.empty() || x.response[0] != x.request[0];
}

std::string run_hex(const std::vector<uint8_t>& bytes, bool secret) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (secret && i > 0) {
      out += "**";
    } else {
      put_hex(out, bytes[i]);
    }
  }
  return out;
}

std::string run_json(const run_record& r) {
  std::string out = "{\"command\":";
  json_string(out, r.command);
  out += ",\"location\":";
  json_string(out, r.location);
  out += ",\"status\":";
  json_string(out, run_status_name(r.status));
  out += ",\"lines\":[";
  for (size_t i = 0; i < r.lines.size(); ++i) {
    if (i > 0) out.push_back(',');
    json_string(out, r.lines[i]);
  }
  out += "],\"exchanges\":[";
  for (size_t i = 0; i < r.exchanges.size(); ++i) {
    const run_exchange& x = r.exchanges[i];
    const bool spc = !x.request.empty() && (x.request[0] & 0x7F) == kSpcCode;
    // The answer to the code itself carries only the verdict; a rejection
    // echoes the request, digits and all.
    const bool spc_echo = spc && (x.response.empty() || x.response[0] != x.request[0]);
    if (i > 0) out.push_back(',');
    out += "{\"request\":\"" + run_hex(x.request, spc) + "\",\"response\":\"" +
           run_hex(x.response, spc_echo) + "\",\"status\":" + std::to_string(x.status) + "}";
  }
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.3f", r.ms);
  out += "],\"ms\":";
  out += ms;
  out += "}";
  return out;
}

int kv_run_main(int argc, char** argv) {
  guard_standard_descriptors();
  std::string error;
  if (!run_parse_args(argc, argv, opts, error)) {
    std::fprintf(stderr, "kv-run: %s\n%s", error.c_str(), kUsage);
    return kRunScriptError;
  }
  if (opts.help) {
    std::fputs(kUsage, stdout);
    return kRunOk;
  }
  if (opts.log_file.empty() && !opts.log_mask.empty()) {
    std::fprintf(stderr, "kv-run: --mask needs --log FILE\n");
    return kRunScriptError;
  }
  if (!opts.log_mask.empty()) {
    char* end = nullptr;
    const unsigned long mask = std::strtoul(opts.log_mask.c_str(), &end, 16);
    if (*end != '\0' || mask > 0xFFFFFFFFul) {
      std::fprintf(stderr, "kv-run: --mask %s: a hexadecimal log mask expected\n",
                   opts.log_mask.c_str());
      return kRunScriptError;
    }
    log_mask_option = static_cast<uint32_t>(mask);
  }
  if (!apply_settings(error)) {
    std::fprintf(stderr, "kv-run: %s\n", error.c_str());
    return kRunScriptError;
  }
  platform_install_crash_handlers();
  serial_sim_open_hook = open_simulator;
  // Under nohup a hang-up is meant to be ignored: only a hang-up that would
  // have ended the program ends the run.
  struct sigaction hup {};
  const bool hup_ignored = sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler == SIG_IGN;
  irq_block_signals();
  irq_add_signal(SIGTERM, on_signal);
  irq_add_signal(SIGINT, on_signal);
  if (!hup_ignored) irq_add_signal(SIGHUP, on_signal);
  if (!opts.log_file.empty()) {
    // The store in kv.log.store here, after the signals are routed (its
    // syncing thread inherits them blocked); what a crashed run left in it
    // is written out as a log file first.
    if (log_init() != kLogOk) {
      std::fprintf(stderr, "kv-run: the log store %s cannot be opened\n", kStoreFileName);
      if (log_init_text[0] != '\0') std::fprintf(stderr, "kv-run: %s\n", log_init_text);
      return kRunScriptError;
    }
    if (log_init_text[0] != '\0') std::fprintf(stderr, "%s\n", log_init_text);
    logging = true;
  }
  vek_init(i_stack, sizeof i_stack / sizeof i_stack[0], &run_task, nullptr, 5000, kRunPri, run_main,
           0);
}
