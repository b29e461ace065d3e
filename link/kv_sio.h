// The link drivers: asynchronous serial, SDLC, monosync and the KVC card.
//
// Each carries one request frame to the handset and brings one response
// frame back, blocking the com task until the exchange ends, and returns
// kLinkReceived (the response lies from offset 6 of rx_buf), kLinkError or
// kLinkTimeout. The synchronous cards do not exist on this platform: their
// drivers keep the buffer conventions, address byte and search, results and
// timeouts, and carry their frames over the handset port in the
// card-emulation framing of docs/link_framing.md.
#pragma once

#include <cstdint>

#include "core/vek.h"
#include "link/diag_req.h"

// Signals on the com task.
inline constexpr uint16_t kSigRxError = 0x0008;
inline constexpr uint16_t kSigMonoRxTime = 0x0020;
inline constexpr uint16_t kSigLinkTimeout = 0x0040;

// Link timeouts in ticks.
inline constexpr uint16_t kAsyncTimeoutTicks = 900;
inline constexpr uint16_t kSdlcTimeoutTicks = 50;
inline constexpr uint16_t kMonoTimeoutTicks = 300;
inline constexpr uint16_t kKvcTimeoutTicks = 1000;
inline constexpr uint16_t kKvcSettleTicks = 100;

extern TCB_TYP* tcb_ptr_g;  // the com task, signalled by the port handlers
extern TIM_TYP sdlc_timeout;
extern TIM_TYP mono_rx_timer;
extern uint8_t fifo_status;
extern uint8_t rr0_shadow;
// The link status text of the status screen, set by the initialisation.
extern const char* kv_sio_status_txt;

// The rate in bit/s of an asynchronous rate index (0 9600, 1 19200, 2 38400,
// 3 57600, 4 115200, other 38400) and its status text.
// Shared by the drivers around an exchange on the handset port's rings (the
// framed send and take are async_tx and async_rx).
// Empties both rings of the handset port.
void link_flush_rings();
// Ready for a new exchange: stale received bytes and the given signals of the
// com task dropped, and the monosync receiver hunting again, in one locked
// step, so that a frame completed meanwhile cannot keep its bytes and lose
// its signal. With req, the answer's length the requester knows (rx_expect,
// rx_size_at) lets the device gather it.
void link_arm_receive(uint16_t sigs, const diag_req_type* req = nullptr);
// Before a frame goes out, with the exchange's time-out (kSigLinkTimeout)
// running: a port still being opened is waited for. False, with both rings
// emptied, when the time ran out first.
bool link_port_ready();

uint32_t async_rate(uint16_t index);
const char* async_status_text(uint16_t index);

void async_init(TCB_TYP* tcb);
uint16_t async_txrx(diag_req_type* req);
void async_close();

// Steps the multi-drop address of a search: 255 -> 0, 254 -> 1, else + 1.
uint8_t sdlc_next_addr(uint8_t addr);
void sdlc_init(TCB_TYP* tcb);
uint16_t sdlc_txrx(diag_req_type* req);
void sdlc_close();

// Receive size of a monosync exchange and the ticks to wait for n bytes
// after the sync character (n at least min_bytes; n x 0.208 ms at 38.4 kbit/s,
// a third of that in ticks, plus 5).
uint16_t mono_rx_size(uint16_t rx_max);
uint16_t mono_rx_ticks(uint16_t n, uint16_t min_bytes);
void mono_init(TCB_TYP* tcb);
uint16_t mono_txrx(diag_req_type* req);

uint16_t kvc_init(uint16_t line, TCB_TYP* tcb);
uint16_t kvc_txrx(uint8_t channel, uint16_t timeout, diag_req_type* req);
void kvc_close();
// The KVC channel now selected (8 after initialisation).
uint8_t kvc_channel();
