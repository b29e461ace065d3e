// The simulator inside the console (handset_port sim, nav_port sim): the
// device runs on a thread of its own behind a pty pair; the console gets the
// slave, opened raw, and treats it as a tty. The simulator follows the
// console's settings (link, rate, model, multi-drop address, navigation
// unit); KVSIM_ARGS may add any kv-sim option.
#include "sim/sim_inprocess.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "core/settings.h"
#include "sim/sim_options.h"

namespace {

using namespace kvsim;

// The last in-process handset's counts, and the options set by the console's
// tests: shared with the device threads, behind one lock.
struct shared_state {
  std::mutex mu;
  std::string counts;
  std::string args;
  bool args_set = false;
};
// Never destroyed: a device thread may still publish while the process exits.
shared_state& shared() {
  static shared_state* s = new shared_state;
  return *s;
}

// The handset device that publishes its counts after every piece of input.
class published_handset : public handset_device {
 public:
  using handset_device::handset_device;
  void on_input(const uint8_t* p, size_t n, double t, sim_output& out) override {
    handset_device::on_input(p, n, t, out);
    publish();
  }
  void on_stop() override {
    handset_device::on_stop();
    publish();
  }

 private:
  void publish() {
    std::string text = counts_text();
    std::lock_guard<std::mutex> lock(shared().mu);
    shared().counts = std::move(text);
  }
};

int open_pair(int& master) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    return -1;
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return -1;
  }
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
  }
  return slave;
}

// The console's settings as kv-sim options, before KVSIM_ARGS.
void from_settings(sim_options& o) {
  o.dev.hs.model = kv_model <= 5 ? kv_model : 0;
  switch (kv_sio_mode) {
    case 1:
      o.dev.link = link_kind::mono;
      break;
    case 2:
      o.dev.link = link_kind::async;
      break;
    case 3:
      o.dev.link = link_kind::kvc;
      break;
    default:
      o.dev.link = link_kind::sdlc;
      break;
  }
  static constexpr uint32_t async_rates[5] = {9600, 19200, 38400, 57600, 38400};
  if (o.dev.link == link_kind::async) {
    o.port.rate_bps = async_rates[async_rate_index < 5 ? async_rate_index : 2];
    o.rate_given = true;
  }
  // The handset answers the address the console is set to, so that the
  // demonstration works whatever multi-drop setting is in force; while the
  // console searches, it is found at address 1.
  const bool fixed = !hdlc_addr_search_status && tx_hdlc_addr_g >= 1 && tx_hdlc_addr_g <= 254;
  o.dev.addr.own = fixed ? tx_hdlc_addr_g : 1;
  if (o.dev.link == link_kind::kvc && tx_hdlc_addr_g >= 1) o.dev.addr.own = tx_hdlc_addr_g;
  o.addr_given = true;
  o.addr_off = !multi_ok;
  o.nav_cfg.kind = nav_nmea      ? nav_kind::nmea
                   : !is_gps     ? nav_kind::etak
                   : gps_rx_only ? nav_kind::gps_timed
                                 : nav_kind::gps;
  o.port.quiet = o.nav_port.quiet = true;
}

bool options(sim_options& o) {
  from_settings(o);
  std::string args;
  {
    std::lock_guard<std::mutex> lock(shared().mu);
    if (shared().args_set)
      args = shared().args;
    else if (const char* env = std::getenv("KVSIM_ARGS"))
      args = env;
  }
  std::string error;
  if (!sim_parse_options(sim_split_args(args.c_str()), o, error)) {
    std::fprintf(stderr, "KVSIM_ARGS: %s\n", error.c_str());
    return false;
  }
  sim_finish_options(o);
  return true;
}

int start(std::unique_ptr<sim_device> dev, port_config port) {
  int master = -1;
  const int slave = open_pair(master);
  if (slave < 0) return -1;
  port.type = port_config::kind::fd;
  port.fd = master;
  auto* r = new sim_runner(std::move(dev), port);
  if (!r->start()) {
    delete r;
    close(slave);
    return -1;
  }
  // The runner ends and frees itself when the console closes its end.
  r->detach_self();
  return slave;
}

}  // namespace

int kvsim_open_handset() {
  sim_options o;
  if (!options(o)) return -1;
  {
    std::lock_guard<std::mutex> lock(shared().mu);
    shared().counts = "received 0 answered 0";
  }
  return start(std::make_unique<published_handset>(o.dev), o.port);
}

std::string kvsim_handset_counts() {
  std::lock_guard<std::mutex> lock(shared().mu);
  return shared().counts;
}

void kvsim_set_args(const std::string& args) {
  std::lock_guard<std::mutex> lock(shared().mu);
  shared().args = args;
  shared().args_set = !args.empty();
}

int kvsim_open_nav() {
  sim_options o;
  if (!options(o)) return -1;
  return start(std::make_unique<nav_device>(o.nav_cfg), o.nav_port);
}
