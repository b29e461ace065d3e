// The action framework of the commands that talk to the handset (one request,
// one response, and the lines that show the outcome), the two ways of waiting,
// and the memory and port commands PEEK, POKE, INP, OUTP, WAIT and PAUSE. All
// of it runs in the main task and blocks it until the exchange is over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/le_bytes.h"
#include "link/diag_req.h"
#include "link/kv_com.h"

inline constexpr size_t kReqBufSize = kReqMsgSize;
inline constexpr size_t kRspBufSize = kRspMsgSize;
inline constexpr uint8_t kCodeNotServed = 70;
inline constexpr uint16_t kTicksPerSecond = 294;

// The request and response buffers shared by the actions.
extern uint8_t act_req_buf[kReqBufSize];
extern uint8_t act_rsp_buf[kRspBufSize];

// The actions' request record, filled anew for each request.
extern diag_req_type act_req;
// One exchange on act_req: request_length packet bytes from offset 6 of
// request out, up to response_length back into response from offset 6.
// Returns the status (3 received, 4 error, 5 time-out); *rx_len, when asked
// for, gets the response packet bytes received (those past it are stale).
uint16_t req_buff_send(uint8_t* request, uint8_t* response, uint16_t request_length,
                       uint16_t response_length, uint16_t* rx_len = nullptr);

// Shows the text for a status that is not 3 (colour 4).
void disp_com_result(uint16_t status);
// The text for a rejection code the handset answered with.
const char* bad_packet_func(uint8_t code);
// Copies text into destination; returns its length.
size_t str_format(char* destination, const char* text);
// Shows the two failure lines: the status text, then the rejection text for
// the code left in the response buffer.
void act_show_failure(uint16_t status, const uint8_t* response);
// The same for a reply: an answer without even its code byte is the link's
// bad-length error, and no earlier answer's code is shown for it.
void act_show_failure(const com_reply& reply, const uint8_t* response);
// An answer that ended before the fields its result needs: the link's
// bad-length line. Shown after whatever was taken from it, so that a cut
// answer never reads as a whole one.
void act_show_short();

// Waits ticks executive ticks, fetching log packets meanwhile.
void tick_wait(uint16_t ticks);
void act_wait(uint32_t seconds);
void act_pause();

// The builders fill act_req_buf and return the command code (70 for a type
// they do not serve); the lengths of request and response come back too.
struct act_lengths {
  uint16_t request;
  uint16_t response;
};
uint8_t peek_build(int type, uint32_t address, uint32_t count, act_lengths* lengths);
uint8_t poke_build(int type, uint32_t address, uint32_t value, act_lengths* lengths);
uint8_t inp_build(int type, uint32_t port, act_lengths* lengths);
uint8_t outp_build(int type, uint32_t port, uint32_t value, act_lengths* lengths);
// The result line of a successful PEEK from its response packet, as far as
// it arrived; false (and no line) when the fields it needs did not.
bool peek_format(int type, LeView packet, char* out, size_t size);

void act_peek(int type, uint32_t address, uint32_t count);
void act_poke(int type, uint32_t address, uint32_t value);
void act_inp(int type, uint32_t port);
void act_outp(int type, uint32_t port, uint32_t value);
