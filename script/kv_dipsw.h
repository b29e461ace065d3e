// The handset's 16 software DIP switches: the DIPSW command, the handlers of
// the DIP switch screen's fields (22: one field per bit and the mask field,
// records in the screen catalogue), the "S" key that sends the edited mask,
// and the read of the mask when the screen is entered (Alt-F3). The
// exchanges have their own buffers and record: they run in the keyboard task
// as well as in the main task.
#pragma once

#include <cstdint>

#include "link/diag_req.h"
#include "screen/kv_field.h"
#include "screen/kv_scr.h"

inline constexpr uint8_t kCodeDipGet = 47, kCodeDipSet = 48;

extern uint16_t dipsw_mask_g;  // the mask as last read, edited or set
extern uint8_t req_msg_dipsw[kReqMsgSize];
extern uint8_t rsp_msg_dipsw[kRspMsgSize];
extern diag_req_type com_buf_dipsw;

// The mask field of screen 22 (after the 16 bit fields).
inline scr_field_type& fld_dipsw_mask = fld_dipsw_bit[kDipswBits];

void act_dipsw(uint32_t mask);
// Sends mask to the handset; the outcome is not reported.
void dipsw_set_mask(uint16_t mask);
// Reads the mask; on success stores it in dipsw_mask_g and the mask field.
// Returns true on success.
bool dipsw_get_mask();
// Operations 0 and 1: shows mask in the bit fields and the mask field and
// makes it dipsw_mask_g.
int dipsw_mask_func(int op, scr_field_type* field, uintptr_t mask);
// The bit fields' action: Space, "O" and Enter toggle the field's bit.
int dipsw_mask_func2(int op, scr_field_type* field, uintptr_t key);
// The "S" key of screen 22.
void dipsw_status_set();
// The S key of the DIP switch screen.
inline void dipsw_status_key(int) { dipsw_status_set(); }
// Alt-F3: read the mask and show it (before screen 22 is selected).
void dipsw_enter();
// Gives the fields of screen 22 their handlers.
void dipsw_fields_init();
