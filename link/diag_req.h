// The request record that carries one exchange with the handset, the buffer
// conventions and the status values.
//
// Every request and response buffer keeps 6 bytes in front of the packet for
// link headers (the monosync header, the SDLC/KVC address byte at offset 5):
// the command code is at offset 6 of both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kv_queue.h"
#include "core/vek.h"

inline constexpr size_t kReqMsgSize = 273;  // req_msg
inline constexpr size_t kRspMsgSize = 959;  // rsp_msg
inline constexpr size_t kPktOffset = 6;     // the packet in either buffer
inline constexpr size_t kReqPktMax = kReqMsgSize - kPktOffset;
inline constexpr size_t kRspPktMax = kRspMsgSize - kPktOffset;
inline constexpr uint16_t kRxMaxFramed = 941;  // rx_max for the asynchronous and SDLC links

// Exchange statuses.
inline constexpr uint16_t kStatusQueued = 0;
inline constexpr uint16_t kStatusSending = 1;
inline constexpr uint16_t kStatusSent = 2;  // defined for the messages; never set
inline constexpr uint16_t kStatusReceived = 3;
inline constexpr uint16_t kStatusError = 4;
inline constexpr uint16_t kStatusTimeout = 5;

// Link driver results.
inline constexpr uint16_t kLinkReceived = 3;
inline constexpr uint16_t kLinkError = 4;
inline constexpr uint16_t kLinkTimeout = 5;

// Signals set on requesters.
inline constexpr uint16_t kSigReqDone = 0x4000;
inline constexpr uint16_t kSigAnalyzerDone = 0x1000;

// One per requester, static. `link` stays first so that q_link(rec, rec)
// makes the record its own queue link. tx_buf must hold kReqMsgSize bytes and
// rx_buf kRspMsgSize bytes.
struct diag_req_type {
  q_link_type link;
  uint16_t status = kStatusQueued;
  TCB_TYP* tcb = nullptr;  // task to signal when done; nobody when null
  uint16_t sigs = 0;
  uint16_t tx_len = 0;  // packet length from offset 6 of tx_buf
  uint8_t* tx_buf = nullptr;
  uint16_t rx_max = 0;  // response length expected
  // What the requester knows of the answer's length, so that the port can let
  // it gather: rx_expect packet bytes exactly (0: not known), or, with
  // rx_size_at >= 0, a 16-bit little-endian count at that packet offset of
  // the bytes after it. The framed links set rx_max to 941 whatever was asked.
  uint16_t rx_expect = 0;
  int8_t rx_size_at = -1;
  uint8_t* rx_buf = nullptr;
  // Set by the link driver: the frame of this exchange failed its check
  // (err_chk makes it status 4). Kept in the record, so that it still tells
  // of this exchange when the com task has served another before the
  // requester runs err_chk.
  uint8_t frame_bad = 0;
  // Set by the link driver: how many bytes of the response packet (from
  // offset 6 of rx_buf, check bytes not counted) this exchange received.
  // Bytes past it are left from an earlier exchange and mean nothing.
  uint16_t rx_len = 0;
};
