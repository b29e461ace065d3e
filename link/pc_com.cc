#include "link/pc_com.h"

#include "core/settings.h"
#include "core/vek.h"
#include "link/async.h"
#include "link/kv_sio.h"
#include "platform/mono_clock.h"
#include "platform/serial_port.h"

com_rx_ring<kPcComRxSize> a_rx_info;
com_tx_ring<kPcComTxSize> a_tx_info;
uint16_t a_spur_count = 0;
int64_t (*pc_com_clock)() = mono_ns;

namespace {

constexpr uint32_t kUartClock = 115200;  // the UART's rate at divisor 1
constexpr uint32_t kRateMin = 50;
constexpr uint32_t kRateMax = 57600;
constexpr uint32_t kRateFallback = 1200;
constexpr com_rx_rule kFlagRule{0x7E, true};

pc_com_rx_mode rx_mode = pc_com_rx_mode::flag;
bool hunting = false;
uint64_t byte_ns = 0;  // line time of one byte
// A wait counted from the send covers the request's line time and the
// answer's, and ends a character time past the answer's expected end: the far
// end's bytes come a little after their line time (its turn-around, a device
// handing them over in blocks). One counted from the first bytes, read after
// they came, is late enough as it is. Whatever is missing then is read as it
// comes.
constexpr uint32_t kSentSlack = 1;

// Follows the expected answer's raw bytes as they arrive: how many the frame
// takes at least (packet, two check bytes, flag, the escapes seen so far).
struct rx_follow {
  bool on = false;
  pc_com_expect want;
  uint32_t raw_seen = 0;
  uint32_t escapes = 0;
  uint32_t pkt_seen = 0;    // unescaped packet bytes
  uint32_t pkt_len = 0;     // 0 while not known
  bool escaped = false;     // the last raw byte was an escape
  int64_t sent_ns = 0;      // when the request was handed to the device
  uint32_t sent_bytes = 0;  // raw bytes of the request
  // The port was told to wait for this answer once (from the send, or from
  // its first bytes): what is still missing after that comes in the
  // device's own blocks and is read as it comes.
  bool waited = false;
  uint8_t size_low = 0;
};
rx_follow follow;

// Waiting from the send on holds an answer until its line time, so it is done
// only for a device seen to keep its line rate both ways: it took the
// request in at that rate and sent its answer at it (a simulator may do
// neither). A device can be seen to be faster than its line, never to keep it
// (a fast one may just have answered late): so it takes a run of answers
// that all had their line time, and one that had not ends the run. Every so
// many exchanges one is read as it comes, to look again.
constexpr uint8_t kRecheckEvery = 16;
uint8_t paced_run = 0;
uint8_t since_check = 0;

// The first bytes of an answer read as they came: had they, and the request
// before them, had time on the line?
void check_rate(size_t n) {
  const int64_t elapsed = pc_com_clock() - follow.sent_ns;
  const bool kept = elapsed >= 0 && (follow.sent_bytes + n) * byte_ns <=
                                        static_cast<uint64_t>(elapsed) + 2 * byte_ns;
  paced_run = !kept                        ? 0
              : paced_run < kPcComPacedRun ? static_cast<uint8_t>(paced_run + 1)
                                           : kPcComPacedRun;
  since_check = 0;
}

void follow_byte(uint8_t b) {
  rx_follow& f = follow;
  if (!f.on) return;
  ++f.raw_seen;
  if (b == kFlagRule.end_byte) {
    f.on = false;  // the frame ended (or noise did): nothing more is due
    return;
  }
  if (!f.escaped && b == kAsyncEsc) {
    f.escaped = true;
    ++f.escapes;
    return;
  }
  const uint8_t v = f.escaped ? static_cast<uint8_t>(b ^ kAsyncEscXor) : b;
  f.escaped = false;
  const uint32_t at = f.pkt_seen++;
  if (at == 0 && (v & 0x7F) != (f.want.code & 0x7F)) {
    f.on = false;  // a rejection, a late answer or noise: length unknown
    return;
  }
  if (f.want.size_at < 0) return;
  const auto size_at = static_cast<uint32_t>(f.want.size_at);
  if (at == size_at) f.size_low = v;
  if (at == size_at + 1) {
    f.pkt_len = size_at + 2 + (uint32_t{v} << 8 | f.size_low);
    // A count no answer can have is not waited for: the frame is refused anyway.
    if (f.pkt_len + 2 > kAsyncRxMax) f.on = false;
  }
}

void signal_com(uint16_t sigs) {
  if (tcb_ptr_g != nullptr) vek_set_sigs(tcb_ptr_g, sigs);
}

// Turns the transmitter on if it was off; the caller holds the lock.
bool tx_enable() {
  if (a_tx_info.ier_shadow & kComIerTx) return false;
  a_tx_info.ier_shadow |= kComIerTx;
  return true;
}

}  // namespace

uint32_t pc_com_rate(uint32_t rate) {
  if (rate != kUartClock && (rate < kRateMin || rate > kRateMax)) rate = kRateFallback;
  return kUartClock / (kUartClock / rate);
}

void pc_com_init(uint32_t rate, uint8_t bits_per_byte) {
  {
    IntLock lock;
    byte_ns = uint64_t{bits_per_byte} * 1000000000 / pc_com_rate(rate);
    follow = {};
    paced_run = 0;
    com_ring_reset(a_rx_info);
    a_rx_info.overflow = 0;
    com_ring_reset(a_tx_info);
    a_tx_info.ier_shadow = kComIerRx;
    a_spur_count = 0;
    rx_mode = pc_com_rx_mode::flag;
    hunting = false;
  }
  serial_open(serial_unit::handset, handset_port, pc_com_rate(rate), serial_parity::none,
              serial_client{pc_com_rx_int, pc_com_tx_int, [] { signal_com(kSigPortOpen); },
                            pc_com_rx_due_ns});
}

bool pc_com_opening() { return serial_get_state(serial_unit::handset) == serial_state::connecting; }

void pc_com_kill() {
  serial_close(serial_unit::handset);
  IntLock lock;
  a_tx_info.ier_shadow = 0;
}

uint16_t pc_com_putch(uint8_t byte) {
  bool start;
  {
    IntLock lock;
    if (!com_ring_put(a_tx_info, byte)) return 0;
    start = tx_enable();
  }
  if (start) serial_tx_start(serial_unit::handset);
  return 0xFFFF;
}

size_t pc_com_write(const uint8_t* p, size_t n) {
  size_t put = 0;
  bool start;
  {
    IntLock lock;
    while (put < n && com_ring_put(a_tx_info, p[put])) ++put;
    follow.sent_ns = pc_com_clock();
    follow.sent_bytes = static_cast<uint32_t>(put);
    start = put != 0 && tx_enable();
  }
  if (start) serial_tx_start(serial_unit::handset);
  return put;
}

uint16_t pc_com_getch() {
  IntLock lock;
  return com_ring_get(a_rx_info);
}

size_t pc_com_read(uint8_t* out, size_t max) {
  IntLock lock;
  return com_ring_read(a_rx_info, out, max);
}

const uint8_t* pc_com_rxchk(uint16_t* count) {
  IntLock lock;
  *count = a_rx_info.cnt;
  return &a_rx_info.data[a_rx_info.rd];
}

uint16_t pc_com_txchk() {
  IntLock lock;
  return a_tx_info.cnt;
}

void pc_com_rx_flush() {
  IntLock lock;
  com_ring_reset(a_rx_info);
  follow.on = false;
}

void pc_com_rx_arm(TCB_TYP* tcb, uint16_t sigs, pc_com_expect expect) {
  IntLock lock;
  com_ring_reset(a_rx_info);
  hunting = rx_mode == pc_com_rx_mode::sync_hunt;
  follow = {};
  follow.want = expect;
  follow.pkt_len = expect.length;
  follow.on = rx_mode == pc_com_rx_mode::flag && (expect.length != 0 || expect.size_at >= 0);
  if (tcb != nullptr) vek_clr_sigs(tcb, sigs);
}

uint64_t pc_com_rx_due_ns(bool sent) {
  IntLock lock;
  rx_follow& f = follow;
  if (!f.on || f.pkt_len == 0) return 0;
  const uint32_t raw = f.pkt_len + 3 + f.escapes;  // two check bytes and the flag
  uint32_t before = 0;                             // byte times before the answer can begin
  if (sent) {
    if (f.raw_seen != 0 || paced_run < kPcComPacedRun || ++since_check >= kRecheckEvery) return 0;
    // A device that keeps its rate takes the request in at it too: its
    // answer cannot begin before the request's own line time. A short
    // answer is waited for as well: the device would hand it over in pieces.
    before = f.sent_bytes + kSentSlack;
  } else if (f.waited || f.raw_seen == 0 || raw < f.raw_seen + kPcComGatherMin) {
    return 0;
  }
  f.waited = true;
  return (raw - f.raw_seen + before) * byte_ns;
}

void pc_com_tx_flush() {
  IntLock lock;
  com_ring_reset(a_tx_info);
  a_spur_count = 0;
}

void pc_com_set_rx_mode(pc_com_rx_mode mode) {
  IntLock lock;
  rx_mode = mode;
  hunting = mode == pc_com_rx_mode::sync_hunt;
  com_ring_reset(a_rx_info);
  follow.on = false;
}

void pc_com_rx_int(const uint8_t* p, size_t n) {
  IntLock lock;
  if (follow.on && follow.raw_seen == 0 && !follow.waited && n != 0) check_rate(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    if (rx_mode == pc_com_rx_mode::flag) {
      follow_byte(b);
      if (com_rx_byte(a_rx_info, b, kFlagRule)) signal_com(kSigFrame);
    } else if (hunting) {
      if (b == kMonoSync) {
        hunting = false;
        signal_com(kSigMonoSync);
      }
    } else if (!com_ring_put(a_rx_info, b)) {
      com_count_up(a_rx_info.overflow);
    }
  }
}

size_t pc_com_tx_int(uint8_t* out, size_t cap) {
  IntLock lock;
  const size_t n = com_ring_read(a_tx_info, out, cap);
  if (n == 0) a_tx_info.ier_shadow &= static_cast<uint8_t>(~kComIerTx);
  return n;
}
