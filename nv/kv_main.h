// The handset windows of the main screen: the memory windows and the two
// sub-windows of WINDOW 1, the NV and vocoder windows, the window onto the
// console's own memory, the eight port pairs, and the main screen's polling
// rotation.
//
// Handlers are field actions (kv_scr.h): operation 0 polls (main task, from
// the rotation), 1 takes a new value or window address, 2 a changed window
// cell, 3 a key (keyboard task). Each kind of exchange has a request record
// and buffers of its own, so a key-driven exchange never shares one with a
// poll.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kv_poll.h"
#include "core/vek.h"
#include "screen/kv_scr.h"

inline constexpr int kPortPairCount = 8;
extern uint8_t doread_g[kPortPairCount];   // pair reads continuously
extern uint8_t dowrite_g[kPortPairCount];  // pair writes continuously

// The request records and buffers, one per kind of exchange.
extern poll_slot com_buf1;  // memory poke
extern poll_slot com_buf2;  // memory poll
extern poll_slot com_buf3;  // port, from a key
extern poll_slot com_buf4;  // port, continuous step
extern poll_slot com_buf5;  // vocoder fetch on a new address, vocoder poke
extern poll_slot com_buf6;  // vocoder poll
extern poll_slot com_buf8;  // NV fetch on a new address, NV poke
extern poll_slot com_buf9;  // NV poll

// Spaces vocoder polls: restarted with kVocTicks at each one.
extern TIM_TYP voc_timer;
inline constexpr uint16_t kVocTicks = 7;

// The console's own memory that the PC window shows and edits: 64 KiB,
// addressed by segment:offset as the linear address modulo its size.
inline constexpr size_t kPcAreaSize = 0x10000;
uint8_t pc_area_byte(uint32_t linear);

int mobile_memory_window_func(int op, scr_field_type* field, uintptr_t arg);
int mobile_nv_window_func(int op, scr_field_type* field, uintptr_t arg);
int mobile_vocoder_window_func(int op, scr_field_type* field, uintptr_t arg);
int pc_memory_window_func(int op, scr_field_type* field, uintptr_t arg);
int outp_func(int op, scr_field_type* field, uintptr_t arg);
int generic_func(int op, scr_field_type* field, uintptr_t arg);
// Operation 0 of the handlers returns 1 when it exchanged with the handset
// (the rotation has then served one), else 0.

// Switches a window on (polled, cell attribute 7, bright label) or off.
void window_switch(scr_field_type* field, bool on);
bool window_on(const scr_field_type* field);

// The main screen's polling step: serves at most one window or port pair,
// in a rotation kept between calls.
void main_scrn_step();

// Start-up: gives the main screen's fields their handlers and clears the
// continuous flags of the port pairs (before the saved setup is restored).
void kv_main_init();
// After the saved setup is restored: the PC window's grid follows its address.
void kv_main_restored();
// Tests: forget the rotation's place and the vocoder timer's task.
void kv_main_reset();
