// kv-sim's handset on a port: bytes from the console, in chunks with time
// passing between them, through the link decoder of each link type to the
// request handler and back out through the encoder.
#include <vector>

#include "fuzz/fuzz_util.h"
#include "sim/sim_handset_device.h"

namespace {

struct sink : kvsim::sim_output {
  size_t bytes = 0;
  void send(const std::vector<uint8_t>& b, double) override { bytes += b.size(); }
  size_t pending() const override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input in{data, size};
  const uint8_t setup = in.u8();
  kvsim::handset_device_config cfg;
  cfg.link = static_cast<kvsim::link_kind>(setup & 3);
  cfg.addr.present = (setup >> 2) & 1;
  cfg.addr.own = static_cast<uint8_t>(1 + in.u8() % 254);
  cfg.hs.model = static_cast<uint16_t>((setup >> 3) % 6);
  cfg.hs.seed = 1;
  cfg.hs.epoch_s = 1e9;
  cfg.hs.acquire_s = 0;
  cfg.hs.spc_silence_s = 0.5;
  cfg.hs.seq_echo = (setup >> 6) & 1;
  kvsim::handset_device dev(cfg);
  sink out;
  double t = 0;
  while (in.n > 0) {
    const uint8_t ctl = in.u8();
    const size_t chunk = std::min<size_t>((ctl & 0x3F) + 1, in.n);
    dev.on_input(in.p, chunk, t, out);
    in.p += chunk;
    in.n -= chunk;
    t += (ctl >> 6) * 0.05;
    dev.on_time(t, out);
  }
  return 0;
}
