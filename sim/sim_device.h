// What the port runner drives: a simulated device that takes the console's
// bytes and queues its own. Devices are called only from their runner's
// thread, with the simulator clock in seconds since the runner started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvsim {

class sim_output {
 public:
  virtual ~sim_output() = default;
  // Queues bytes for the line, not to start before time `not_before`. Bytes
  // leave in the order queued, paced at the line rate.
  virtual void send(const std::vector<uint8_t>& bytes, double not_before) = 0;
  // Bytes queued but not yet on the line.
  virtual size_t pending() const = 0;
};

class sim_device {
 public:
  virtual ~sim_device() = default;
  virtual void on_input(const uint8_t* p, size_t n, double t, sim_output& out) = 0;
  // Called whether bytes came or not: every 0.1 s while the console talks or
  // bytes wait to go out, every 0.5 s otherwise.
  virtual void on_time(double t, sim_output& out) = 0;
  // True once when a fault wants the connection dropped.
  virtual bool take_hangup() { return false; }
  // The counts, one "name value" pair after another on one line.
  virtual std::string counts_text() const = 0;
  // Called once when the runner stops.
  virtual void on_stop() {}
};

}  // namespace kvsim
