// The analog (AMPS) test commands, all sub-commands of request 46, and the
// two vocoder loop-backs (49, 50). They have their own request and response
// buffers, which the error log and parameter commands also use.
#pragma once

#include <cstdint>

#include "link/diag_req.h"

inline constexpr uint8_t kCodeAnalogTest = 46, kCodePcmLb = 49, kCodePktLb = 50;

extern uint8_t req_msg[kReqMsgSize];
extern uint8_t rsp_msg[kRspMsgSize];
extern bool rcvs1_ongoing;
extern bool wsts_ongoing;

// Sends request 46 from req_msg with its sub-command set (request 9 bytes,
// response 5); returns true when the handset echoed 46, else shows the
// rejection text.
bool analog_send(uint16_t sub_command);

void act_carrier(const char* text);
void act_loadsynth(uint32_t channel);
void act_setattn(uint32_t value);
void act_rxmute(const char* text);
void act_txmute(const char* text);
void act_st(const char* text);
void act_saton(uint32_t value);
void act_satoff();
void act_dtmf(const char* text);
void act_comp(const char* text);
void act_rssi();
void act_rcvs1();
void act_wsts();
void act_terminate();
void act_cdata(const uint32_t bytes[6]);
void act_pcm_lb(const char* text);
void act_pkt_lb(const char* text);
