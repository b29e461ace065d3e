// The platform side of the two serial ports.
//
// A port is named by a setting (handset_port, nav_port):
//   a path     a tty (UART, USB serial adapter, pty slave), opened raw with
//              termios at the given rate and line format;
//   tcp:H:P    a TCP client of a serial device server; the rate is the
//              server's business;
//   sim        the built-in simulated device, through serial_sim_open_hook.
//
// The port stands for the UART and its interrupt: at interrupt level it reads
// what the device delivered and hands it to the client's rx function, and it
// drains the client's transmit ring (tx) to the device whenever
// serial_tx_start says bytes are waiting. A device that cannot be opened, or
// goes away (EIO, hang-up, connection reset), is closed and opened again about
// once a second; while it is away received nothing and sent bytes are dropped.
//
// A tty is opened without becoming the controlling terminal and is taken
// exclusively. A tty that is some session's controlling terminal (a shell's,
// a login's) is never used. A bare pty slave path (/dev/pts/N) that hung up is
// not opened again: the kernel gives its number to the next pty anyone opens.
// A symbolic link that led to a pty which hung up is not followed again while
// it is the same link naming the same thing (a simulator killed before it
// could remove it leaves it so); once it is replaced, removed or points
// elsewhere it is opened again as before. A link to any other tty keeps the
// plain reopen. serial_refusal tells the operator why a port is not in use.
//
// Where interrupt level runs, a tty is claimed (the session check starts a
// child process) on a thread of its own: the port is connecting until then.
// Bytes sent before a port is open are dropped, so a client waits for it.
//
// Like a UART's receive FIFO, a tty lets the rest of a frame gather: when the
// client says, after the first bytes of a frame, how long the rest takes on
// the line (rx_due_ns), the port stops reading until then and reads it in one
// go, instead of waking for every few bytes the device hands over. A hang-up
// or error is still taken at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class serial_unit : uint8_t { handset = 0, nav = 1 };
enum class serial_parity : uint8_t { none, even };
// refused: not open and not retried (a bare pty path that hung up or is a
// terminal in use).
enum class serial_state : uint8_t { closed, waiting, connecting, open, refused };

struct serial_client {
  // Bytes received; runs at interrupt level.
  void (*rx)(const uint8_t* p, size_t n);
  // Moves up to cap waiting bytes into out and returns how many; 0 when the
  // transmit ring is empty (the client then stops asking until the next
  // serial_tx_start). Runs at interrupt level.
  size_t (*tx)(uint8_t* out, size_t cap);
  // The port has become open (at start, after a reopen); runs at interrupt
  // level, or in the task that opens it. May be null.
  void (*opened)() = nullptr;
  // Optional. After bytes were received (sent false), or just after the
  // transmit ring was drained into the device (sent true): the time, in
  // nanoseconds, until the rest of the frame the client expects should have
  // arrived, or 0 when it expects nothing or does not know. Runs at
  // interrupt level or, with sent, in the task that started the transmit.
  uint64_t (*rx_due_ns)(bool sent) = nullptr;
};

// Opens the port (or starts retrying it) and returns at once. rate is in
// bit/s; the line is 8 data bits, the parity given, 1 stop bit.
void serial_open(serial_unit unit, const std::string& setting, uint32_t rate, serial_parity parity,
                 serial_client client);
// Starts the claim of a tty port now, on a thread of its own, before the
// port is opened (at start-up, once the setting is known): the serial_open
// of the same setting takes it over, and is open as soon as it is done.
// Anything else is opened by serial_open. Only where interrupt level runs or
// is about to (it reads the claim's report).
void serial_claim_ahead(serial_unit unit, const std::string& setting);
// Closes the port and stops the retries. Bytes not yet written are dropped.
// A pty that hung up is forgotten: the next serial_open may take its path.
void serial_close(serial_unit unit);
// Bytes are waiting in the transmit ring: start draining it. Any thread.
void serial_tx_start(serial_unit unit);
serial_state serial_get_state(serial_unit unit);
// Times the device was opened (a test or a screen can see a reconnect).
uint32_t serial_open_count(serial_unit unit);
// Why the port is not used, for the link status line: one of the texts
// below, or nullptr while nothing stands in the way.
const char* serial_refusal(serial_unit unit);
inline constexpr const char* kSerialInUseText = "Port is a session's terminal: not used";
inline constexpr const char* kSerialGoneText = "Pty hung up: its number is not reused";

// For tests on the virtual clock, where no interrupt-level thread runs: waits
// up to timeout_ms for the unit's device and runs its handler at interrupt
// level on the calling thread. Returns true when the handler ran.
// The wait for the rest of a frame counts as the device's handler.
bool serial_test_poll(serial_unit unit, int timeout_ms);
// The port is waiting for the rest of a frame to gather (not reading).
bool serial_rx_gathering(serial_unit unit);
// Runs the once-a-second retry now, at interrupt level on the calling thread.
void serial_test_retry(serial_unit unit);

// Opens the built-in simulated device for the unit and returns a descriptor
// (a socket or pty end), or -1. Null until the simulator is wired in: "sim"
// then behaves as a device that cannot be opened.
extern int (*serial_sim_open_hook)(serial_unit unit);

// Descriptor openers of the device kinds (serial_tty.cc, serial_tcp.cc).
// Each returns a non-blocking descriptor or -1 (errno set).
// A tty is opened in three steps: the device opened (a terminal, nothing of
// it touched yet); taken (the session check, then exclusive use: a tty that is
// a session's controlling terminal is left as it was and refused, -1 with
// *in_session set); its line set up. Each returns fd, or -1 after closing it;
// serial_tty_take passes -1 through.
int serial_tty_open_device(const char* path);
int serial_tty_take(int fd, bool* in_session);
int serial_tty_setup(int fd, uint32_t rate, serial_parity parity);
// The tty behind fd is some session's controlling terminal (this program's
// own included). Asked of the kernel through a short-lived child process;
// where that gives no answer, every process's controlling terminal is looked at.
bool serial_tty_in_session(int fd);
// path names a pty slave by its number (/dev/pts/N), not through a link.
bool serial_tty_bare_pty(const std::string& path);
// fd is a pty slave.
bool serial_tty_is_pty(int fd);
// One symbolic link on the way from a path to its device: the link itself
// (a link put in its place by a rename is another file, and one made anew
// has another change time) and the text it holds.
struct serial_link_hop {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t ctime_ns = 0;
  std::string target;
  bool operator==(const serial_link_hop&) const = default;
};
// The links that path goes through to its device, the path's own first; empty
// when path is no symbolic link (or does not exist).
std::vector<serial_link_hop> serial_tty_links(const std::string& path);
// Starts a non-blocking connect; *in_progress tells whether it completes later
// (the descriptor becomes writable; serial_tcp_finish then tells the outcome).
int serial_tcp_open(const std::string& host_port, bool* in_progress);
bool serial_tcp_finish(int fd);
// Speed constant of termios for a rate: the nearest standard rate.
uint32_t serial_tty_speed(uint32_t rate);
