// Protocol parameter statistics: the handset's frame and message counters
// per multiplex option and channel. PARM_GET prints them, PARM_SET sets one
// or clears all, the four parameter screens (24, 25, 27, 28) show them live
// through parm_update_func, and "C" on those screens clears them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/kv_field.h"
#include "screen/kv_scr.h"

inline constexpr uint8_t kCodeParm = 35, kCodeParmSet = 36, kCodeParm13k = 67;
inline constexpr uint16_t kParmLen = 209, kParm13kLen = 417;

// Response layout (packet byte numbers; 32-bit counters, little-endian).
inline constexpr size_t kParmStamp = 1, kParmMux1Rev = 9, kParmMux1Fwd = 65, kParmPage = 121,
                        kParmAcc = 149, kParmL2 = 181, kParmSysTime = 201, kParmMux2Rev = 209,
                        kParmMux2Fwd = 313;

// Set when a 13k handset answered the code-67 poll with code 19; the polls
// then use code 35 until one succeeds.
extern bool parm_fallback;

// The screens' fields are in the screen catalogue (fld_mux1_fwd, ...). A
// reverse field of a category the handset does not count is an "N/A" text:
// true when the reverse field of category i (0-based) holds a counter.
bool mux1_rev_counts(int i);
bool mux2_rev_counts(int i);

// Counter names of PARM_GET (kv_parm_names.cc); the MUX2 names are padded to
// 46 characters.
extern const char* const parm_mux1_names[kMux1Cats];
extern const char* const parm_page_names[kPageCounters];
extern const char* const parm_acc_names[kAccCounters];
extern const char* const parm_l2_names[kLayer2Counters];
extern const char* const parm_mux2_names[kMux2Cats];

void act_parm_get(uint32_t group);
void act_parm_set(uint32_t id, uint32_t value);
void parm_update_func();
void parm_reset();
inline void parm_reset_key(int) { parm_reset(); }
// The polling step of the parameter screens: parm_update_func on 24, 25, 27
// and 28; false (nothing done) on other screens.
bool parm_scrn_action(uint8_t screen);
