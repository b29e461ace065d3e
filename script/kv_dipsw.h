// The handset's 16 software DIP switches: the DIPSW command, the DIP switch
// screen (22) with one field per bit and the mask field, the "S" key that
// sends the edited mask, and the read of the mask when the screen is entered
// (Alt-F3). The exchanges have their own buffers and record: they run in the
// keyboard task as well as in the main task.
#pragma once

#include <cstdint>

#include "link/diag_req.h"
#include "screen/kv_scr.h"

inline constexpr uint8_t kCodeDipGet = 47, kCodeDipSet = 48;
inline constexpr int kDipBits = 16;
inline constexpr uint16_t kDipMaskOwner = 99;

extern uint16_t dipsw_mask_g;  // the mask as last read, edited or set
extern uint8_t req_msg_dipsw[kReqMsgSize];
extern uint8_t rsp_msg_dipsw[kRspMsgSize];
extern diag_req_type com_buf_dipsw;

// Screen 22.
extern scr_field_type dipsw_bit[kDipBits];  // "On "/"Off", owner word = the bit
extern scr_field_type fld_dipsw_mask;       // 16-bit hex held, owner word 99
extern char dipsw_bit_txt[kDipBits][4];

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
// Alt-F3: read the mask and show it (before screen 22 is selected).
void dipsw_enter();

// The tables of screen 22 for field_tables_add.
scr_field_type* const* dipsw_varys();
const scr_edit_type* dipsw_edits();
