// The byte format of the log store file (kv.log.store). Described in prose,
// with check values, in docs/log_store.md; the writer is xms_writer.h and the
// reader xms_reader.h.
//
// The file is a 16-byte header followed by records back to back. Every number
// is little-endian.
//
//   header:  magic "KVLSTORE" (8 bytes), version (u32), 0 (u32)
//   record:  crc (u32), length (u32), type (u8), length bytes of data
//
// crc is the CRC-32 (the reflected polynomial 0xEDB88320, initial value and
// final xor 0xFFFFFFFF) of the length, type and data bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xms_format {

inline constexpr uint8_t kMagic[8] = {'K', 'V', 'L', 'S', 'T', 'O', 'R', 'E'};
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kHeaderBytes = 16;
inline constexpr size_t kOffVersion = 8;

inline constexpr size_t kRecordHeaderBytes = 9;
inline constexpr size_t kOffCrc = 0;
inline constexpr size_t kOffLength = 4;
inline constexpr size_t kOffType = 8;

// Record types.
enum : uint8_t {
  // Bytes handed to log_record: they become the log file's packets.
  kTypeData = 1,
  // The status snapshot that heads the log: the 123-byte snapshot record,
  // then the 4 characters of the handset's number that name the log file.
  kTypeSnapshot = 2,
};
inline constexpr size_t kSnapshotBytes = 123 + 4;

// No record is longer than this: a length above it is damage, never a size
// to allocate.
inline constexpr uint32_t kMaxRecordBytes = 65536;

}  // namespace xms_format
