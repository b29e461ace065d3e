// The position port: the same ring driver as the handset port, for the GPS
// receiver or the Etak navigator on nav_port.
//
// Differences from the handset port: rates 50 to 19200 bit/s (else 4800);
// 8N1 with the GPS and the NMEA receiver, 8E1 with the Etak; the end byte is
// '<' with the GPS and a line feed with the Etak and NMEA, not stored, and wakes the position
// task with 0x0020 however few bytes came before it; rings of 160 and 500 bytes.
//
// What cannot be a message is kept out of the small ring, so that the next
// message finds room: with the GPS a '>' drops what came since the last
// '<'. With NMEA a line too long for a sentence, or cut short by a full
// ring, is dropped at its line feed or at the "$" after it, and so is what a
// "$" cuts off unless it ends as a sentence does; a line feed that no CR
// precedes is stored as the line's end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vek.h"
#include "link/com_ring.h"

inline constexpr uint16_t kSerComRxSize = 160;
inline constexpr uint16_t kSerComTxSize = 500;
inline constexpr uint16_t kSigNavEnd = 0x0020;  // position task: end of a message

extern com_rx_ring<kSerComRxSize> rx_info;
extern com_tx_ring<kSerComTxSize> tx_info;
extern uint16_t spur_count;
// The task woken by an end byte (the position task); nobody while null.
extern TCB_TYP* ser_com_task_g;

// The rate used for a requested one (the divisor 115200 / rate applied).
uint32_t ser_com_rate(uint32_t rate);
// The end byte for the unit now configured (is_gps).
uint8_t ser_com_end_byte();

void etak_com_init(uint32_t rate);
// Empties the receive ring, clears its counters and takes the end byte and
// receive rules of the unit now configured (is_gps, nav_nmea); etak_com_init
// begins with it.
void com_rx_reset();
void com_kill();
uint16_t com_putch(uint8_t byte);
uint16_t com_getch();
const uint8_t* com_rxchk(uint16_t* count);
uint16_t com_txchk();
void com_rx_flush();
// NMEA lines dropped by the receive handler since the last call.
uint16_t com_rx_dropped();

// The receive and transmit handlers, at interrupt level.
void com_rx_int(const uint8_t* p, size_t n);
size_t com_tx_int(uint8_t* out, size_t cap);
