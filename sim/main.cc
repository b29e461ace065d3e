// kv-sim: the simulated handset and navigation unit as a program.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_nv.h"
#include "sim/sim_options.h"

using namespace kvsim;

int main(int argc, char** argv) {
  sim_options o;
  std::string error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!sim_parse_options(args, o, error)) {
    std::fprintf(stderr, "kv-sim: %s\n", error.c_str());
    return 2;
  }
  if (o.help) {
    std::fputs(sim_help_text(), stdout);
    return 0;
  }
  sim_finish_options(o);
  if (!o.handset && !o.nav) {
    std::fprintf(stderr, "kv-sim: nothing to run (--no-handset without --nav)\n");
    return 2;
  }
  // Signals are taken by this thread alone (sigwait); device threads inherit
  // the blocked mask.
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The files a test reads afterwards: one that cannot be made is said at
  // once, not found missing at the end.
  if (!o.dev.hs.sent_log.empty()) {
    std::FILE* f = std::fopen(o.dev.hs.sent_log.c_str(), "ab");
    if (f == nullptr) {
      std::fprintf(stderr, "kv-sim: cannot write %s\n", o.dev.hs.sent_log.c_str());
      return 1;
    }
    std::fclose(f);
  }
  if (!o.dev.hs.nv_file.empty() && !nv_store::can_save(o.dev.hs.nv_file)) {
    std::fprintf(stderr, "kv-sim: cannot write %s: %s\n", o.dev.hs.nv_file.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::unique_ptr<sim_runner> hs, nav;
  if (o.handset) {
    hs = std::make_unique<sim_runner>(std::make_unique<handset_device>(o.dev), o.port);
    if (!hs->start()) {
      std::fprintf(stderr, "kv-sim: cannot open the handset port\n");
      return 1;
    }
    // start() wrote the record's first line.
    if (o.port.record && o.port.record->failed()) {
      std::fprintf(stderr, "kv-sim: cannot write the record file\n");
      return 1;
    }
  }
  if (o.nav) {
    nav = std::make_unique<sim_runner>(std::make_unique<nav_device>(o.nav_cfg), o.nav_port);
    if (!nav->start()) {
      std::fprintf(stderr, "kv-sim: cannot open the navigation port\n");
      return 1;
    }
  }
  auto print_counts = [&] {
    if (hs) sim_print("kv-sim handset: " + hs->counts_text() + "\n");
    if (nav) sim_print("kv-sim nav: " + nav->counts_text() + "\n");
  };
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (sig == SIGUSR1) {
      print_counts();
      continue;
    }
    break;
  }
  if (hs) hs->stop();
  if (nav) nav->stop();
  print_counts();
  return 0;
}
