// The log file: a status snapshot record, then the recorded log packets back
// to back, each beginning with its own length. docs/log_file.md describes
// every byte.
//
// Log packet (numbers low byte first):
//   0   2  length of the whole packet in bytes, this field included (>= 12)
//   2   2  log code: 0x1000 plus the bit number of its kind (0..31)
//   4   8  time stamp, 64-bit handset system time (0 in position records)
//   12  length - 12 bytes of payload
//
// The snapshot is a packet of its own: 123 bytes with the code 0x1FFE.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kLogHeaderBytes = 12;        // length, code, time stamp
inline constexpr size_t kLogMaxPacketBytes = 65535;  // what a 16-bit length can say
inline constexpr uint16_t kLogCodeBase = 0x1000;     // code of kind bit 0
inline constexpr int kLogCodeBits = 32;              // codes 0x1000..0x101F
inline constexpr uint16_t kLogCodeLast = kLogCodeBase + kLogCodeBits - 1;

// The status snapshot record at the head of a file.
inline constexpr size_t kStatLogBytes = 123;
inline constexpr uint16_t kStatLogCode = 0x1FFE;

// Kinds the handset knows, by bit number; the names of the logging screen.
inline constexpr int kLogKinds = 23;
inline constexpr const char* kLogKindNames[kLogKinds] = {
    "Unsupported",
    "AGC Val & Closed Loop Pwr Ctrl",
    "Unsupported",
    "Rev Link Frame Rates & Types",
    "Access Channel Msgs",
    "Rev Link Traffic Chnl Msgs",
    "Sync Channel Msg Entry",
    "Paging Channel Msg Entry",
    "Fwd Link Traffic Chnl Entry",
    "Fwd Link Voice - High Volume",
    "Rev Link Voice - High Volume",
    "Temporal Analyzer Finger",
    "Obsolete TA Searcher Data",
    "ETAK Position and Speed",
    "Markov Frame Rate Data",
    "TA Searcher Data",
    "Unsupported",
    "Vocoder Err Mask",
    "FM Data",
    "Access Probe Info",
    "GPS Info",
    "Reserved",
    "Sparse AGC & Closed Loop PCtl",
};

// Kinds whose layouts kv knows.
inline constexpr int kLogBitFinger = 11;    // code 0x100B
inline constexpr int kLogBitEtak = 13;      // code 0x100D
inline constexpr int kLogBitSearcher = 15;  // code 0x100F
inline constexpr int kLogBitGps = 20;       // code 0x1014

// Position records written by the position task.
inline constexpr size_t kEtakRecBytes = 39;
inline constexpr size_t kGpsRecBytes = 43;

// True for the codes a log file may hold.
constexpr bool log_code_valid(uint16_t code) {
  return (code >= kLogCodeBase && code <= kLogCodeLast) || code == kStatLogCode;
}
