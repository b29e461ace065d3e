// The handset port: its receive and transmit rings, the frame-end rule of the
// receive handler, and the operations tasks use on them.
//
// The device behind the port is opened by pc_com_init on the handset_port
// setting (platform/serial_port.h); its reader calls pc_com_rx_int at
// interrupt level with the bytes received, and its writer drains the
// transmit ring.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vek.h"
#include "link/com_ring.h"

inline constexpr uint16_t kPcComRxSize = 1500;
inline constexpr uint16_t kPcComTxSize = 400;
inline constexpr uint16_t kSigFrame = 0x0004;     // com task: a frame is complete
inline constexpr uint16_t kSigMonoSync = 0x0010;  // com task: monosync sync character found
inline constexpr uint16_t kSigPortOpen = 0x0080;  // com task: the device has become open
inline constexpr uint8_t kMonoSync = 0x1D;

extern com_rx_ring<kPcComRxSize> a_rx_info;
extern com_tx_ring<kPcComTxSize> a_tx_info;
extern uint16_t a_spur_count;  // interrupts of a kind not handled; stops at 0xFFFF

// What the receive handler looks for. flag: frames closed by 0x7E (the
// asynchronous, SDLC and KVC links). sync_hunt: the monosync receiver, which
// drops bytes until the sync character 0x1D, signals the com task once, and
// then stores everything after it.
enum class pc_com_rx_mode : uint8_t { flag, sync_hunt };

// The rate actually used for a requested one: 50 to 57600 bit/s and 115200
// are taken as the UART divisor 115200 / rate gives them; anything else is
// 1200.
uint32_t pc_com_rate(uint32_t rate);

// Resets the rings and counters and opens the device at the rate, 8N1.
// bits_per_byte is what a byte takes on the line the far end paces: 10 for
// the asynchronous line, 8 for the emulated synchronous cards.
void pc_com_init(uint32_t rate, uint8_t bits_per_byte = 10);
// Closes the device. The rings keep what they hold.
void pc_com_kill();
// Appends a byte to the transmit ring and starts the device. Returns 0xFFFF,
// or 0 without storing when the ring is full.
uint16_t pc_com_putch(uint8_t byte);
// Appends up to n bytes as one block (the device is started once); returns
// how many fitted. The rest are lost, as with pc_com_putch.
size_t pc_com_write(const uint8_t* p, size_t n);
// The next received byte, or 0xFFFF when the ring is empty.
uint16_t pc_com_getch();
// Takes up to max received bytes into out; returns how many.
size_t pc_com_read(uint8_t* out, size_t max);
// Stores the number of received bytes in *count; returns the next byte's cell.
const uint8_t* pc_com_rxchk(uint16_t* count);
// Bytes waiting to be sent.
uint16_t pc_com_txchk();
void pc_com_rx_flush();
// Ready for the next answer: empties the receive ring, starts a new hunt in
// sync_hunt mode, and clears sigs on tcb (when set), in one locked step: a
// frame completed in between cannot keep its bytes and lose its signal.
// expect says what the requester knows of the answer's length, so that the
// device lets the rest of a frame gather after its first bytes.
struct pc_com_expect {
  uint8_t code = 0;     // the request's code: an answer with another is not followed
  uint16_t length = 0;  // packet bytes exactly; 0: not known
  int8_t size_at = -1;  // else: packet offset of a 16-bit little-endian count of the bytes after it
};
void pc_com_rx_arm(TCB_TYP* tcb, uint16_t sigs, pc_com_expect expect = {});
// Line time of the bytes still due for the frame under way when the answer
// being received is the one expected and at least kPcComGatherMin raw bytes
// of it are still due; else 0 (bytes are read as they come). sent: asked
// just after the request went out, before any answer byte: then only an
// answer of a known length is waited for, whatever its length, from a device
// whose last answers read as they came kept the line's rate, and the wait
// covers the request's own line time too.
uint64_t pc_com_rx_due_ns(bool sent);
// The clock the rate check reads (monotonic nanoseconds); tests set their own.
extern int64_t (*pc_com_clock)();
// Fewer bytes due than this are read as they come, as a UART whose FIFO
// interrupts every 8 bytes would hand them over.
inline constexpr uint32_t kPcComGatherMin = 8;
// Answers in a row that had their line time before the port waits for the
// next ones from the send on.
inline constexpr uint8_t kPcComPacedRun = 8;
// Also clears a_spur_count.
void pc_com_tx_flush();

// The device is being opened (a tty's claim, a TCP connect) and opens
// shortly, or fails; kSigPortOpen tells the com task when it is open.
bool pc_com_opening();

// Receive mode; setting sync_hunt also empties the receive ring and starts
// a new hunt.
void pc_com_set_rx_mode(pc_com_rx_mode mode);

// The receive handler: n bytes from the device, at interrupt level.
void pc_com_rx_int(const uint8_t* p, size_t n);
// The transmit handler: moves up to cap waiting bytes to out; 0 when the ring
// is empty, which also clears the transmit bit of the shadow.
size_t pc_com_tx_int(uint8_t* out, size_t cap);
