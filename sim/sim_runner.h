// One simulated device on one port, on its own thread. The port is a pty the
// runner creates, a tty device, a TCP port on 127.0.0.1, or a descriptor it is
// given (the in-process case). Unless `fast`, both directions keep the line
// rate: the device's bytes reach the port no earlier than their last bit
// would have been sent, and the console's bytes reach the device no earlier
// than their last bit would have arrived.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_record.h"

namespace kvsim {

struct port_config {
  enum class kind : uint8_t { pty, tty, tcp, fd };
  kind type = kind::pty;
  std::string tty_path;
  uint16_t tcp_port = 0;
  int fd = -1;            // kind::fd: the runner owns it from then on
  std::string link_file;  // pty: the slave's path is written here
  std::string pty_link;   // pty: a symbolic link to the slave is made here
  uint32_t rate_bps = 38400;
  uint8_t bits_per_byte = 10;  // 11 for 8E1
  bool even_parity = false;    // tty: 8E1 instead of 8N1
  bool fast = false;
  bool quiet = false;                  // do not print the pty path
  std::shared_ptr<sim_record> record;  // when queued pieces went on the line
};

class sim_runner : private sim_output {
 public:
  sim_runner(std::unique_ptr<sim_device> dev, const port_config& cfg);
  ~sim_runner() override;
  sim_runner(const sim_runner&) = delete;
  sim_runner& operator=(const sim_runner&) = delete;

  // Opens the port (a pty is created here, so its path is known on return)
  // and starts the thread. False when the port cannot be opened.
  bool start();
  // Stops the thread and closes the port.
  void stop();
  // Ends by itself when a given descriptor hangs up (in-process use).
  bool running() const { return running_; }
  std::string pty_path() const;
  std::string counts_text() const;
  // Lets the thread free the runner when it ends (in-process use).
  void detach_self();

 private:
  void send(const std::vector<uint8_t>& bytes, double not_before) override;
  size_t pending() const override;
  void loop();
  double now() const;
  bool open_pty();
  bool open_tty();
  bool open_listener();
  void close_io();
  void remove_pty_link();
  void hang_up();
  void write_ready(double t);
  double next_write_time() const;
  void take_input(const uint8_t* p, size_t n, double t);
  void deliver_input(double t);
  double next_input_time() const;
  void drop_input();

  std::unique_ptr<sim_device> dev_;
  port_config cfg_;
  mutable std::mutex mu_;       // the device and its counts
  mutable std::mutex path_mu_;  // pty_path_
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> self_owned_{false};
  int io_fd_ = -1;      // where bytes go and come from
  int keep_fd_ = -1;    // pty: our own slave descriptor, so the master never hangs up
  int listen_fd_ = -1;  // tcp
  int wake_[2] = {-1, -1};
  std::string pty_path_;
  int64_t start_ns_ = 0;

  struct chunk {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
    double not_before = 0;
  };
  std::deque<chunk> out_;
  size_t out_bytes_ = 0;
  double line_free_at_ = 0;  // when the last byte handed over left the line
  bool port_full_ = false;   // the port took less than offered: wait until it is writable
  double last_input_ = -1e9;

  // The console's bytes read from the port but not yet arrived on the line:
  // byte k of a run arrives at `start` + (k + 1) byte times.
  struct in_run {
    std::vector<uint8_t> bytes;
    size_t taken = 0;  // handed to the device
    double start = 0;
  };
  std::deque<in_run> in_;
  size_t in_bytes_ = 0;
  double in_free_at_ = -1e300;  // when the last byte read arrives
  double byte_s_ = 0;           // line time of one byte
  size_t block_bytes_ = 1;      // bytes a wake-up hands over while a run is long
};

// Writes the text to standard error in one piece (device threads share it).
void sim_print(const std::string& text);

}  // namespace kvsim
