// Answers that read and write the handset's memory, ports, vocoder memory
// and NV store.
#include <cstring>

#include "core/le_bytes.h"
#include "sim/sim_handset.h"

namespace kvsim {
namespace {

// A request field; the dispatcher has checked the request's length for it.
uint16_t get16(const uint8_t* p) { return LeView(p, 2).u16(0).value_or(0); }

// Real-mode style address: offset first, then segment; linear modulo 1 MiB.
size_t linear(const uint8_t* p, size_t size) {
  const uint32_t offset = get16(p), segment = get16(p + 2);
  return (static_cast<size_t>(segment) * 16 + offset) % size;
}

// The BIOS-style tick count at 0040:006C keeps moving, so memory windows
// show live data.
constexpr size_t tick_count_at = 0x46C;

}  // namespace

bool handset::ans_memory(const uint8_t* q, size_t n, bytes& r) {
  const uint8_t code = q[0];
  const auto ticks = static_cast<uint32_t>(now_ * 18.2065);
  for (int i = 0; i < 4; ++i) mem_[tick_count_at + i] = static_cast<uint8_t>(ticks >> (8 * i));
  const size_t at = linear(q + 1, mem_.size());
  if (code <= cmd::peek_d) {
    static constexpr size_t item_size[3] = {1, 2, 4};
    const size_t size = item_size[code - cmd::peek_b];
    const uint16_t count = get16(q + 5);
    if (count * size > 16) return false;
    r.assign(23, 0);
    std::memcpy(r.data(), q, 7);
    for (size_t i = 0; i < count * size; ++i) r[7 + i] = mem_[(at + i) % mem_.size()];
    return true;
  }
  static constexpr size_t item_size[3] = {1, 2, 4};
  const size_t size = item_size[code - cmd::poke_b];
  const uint8_t count = q[5];
  const size_t room = n - 6;  // data bytes in the request
  if (count == 0 || count * size > room) return false;
  for (size_t i = 0; i < count * size; ++i) mem_[(at + i) % mem_.size()] = q[6 + i];
  r.assign(q, q + n);
  return true;
}

bool handset::ans_ports(const uint8_t* q, size_t n, bytes& r) {
  const uint16_t port = get16(q + 1);
  switch (q[0]) {
    case cmd::outp_b:
      ports_[port] = q[3];
      break;
    case cmd::outp_w:
      ports_[port] = get16(q + 3);
      break;
    case cmd::inp_b:
      r = {q[0], q[1], q[2], static_cast<uint8_t>(ports_[port])};
      return true;
    default:  // inp word
      r = {q[0], q[1], q[2], static_cast<uint8_t>(ports_[port]),
           static_cast<uint8_t>(ports_[port] >> 8)};
      return true;
  }
  r.assign(q, q + n);
  return true;
}

// Vocoder memory is addressed in 16-bit words; a peek returns eight of them.
bool handset::ans_vocoder(const uint8_t* q, size_t n, bytes& r) {
  const uint16_t addr = get16(q + 1);
  if (q[0] == cmd::voc_poke) {
    voc_mem_[addr] = get16(q + 3);
    r.assign(q, q + n);
    return true;
  }
  r.assign(19, 0);
  r[0] = q[0];
  r[1] = q[1];
  r[2] = q[2];
  for (size_t i = 0; i < 8; ++i) {
    const uint16_t w = voc_mem_[static_cast<uint16_t>(addr + i)];
    r[3 + 2 * i] = static_cast<uint8_t>(w);
    r[4 + 2 * i] = static_cast<uint8_t>(w >> 8);
  }
  return true;
}

bool handset::ans_nv_raw(const uint8_t* q, size_t n, bytes& r) {
  const uint16_t addr = get16(q + 1);
  const uint8_t len = q[3];
  uint8_t* raw = nv_.raw();
  if (len > 32) return false;
  if (q[0] == cmd::nv_peek) {
    r.assign(36, 0);
    std::memcpy(r.data(), q, 4);
    for (size_t i = 0; i < len; ++i) r[4 + i] = raw[static_cast<uint16_t>(addr + i)];
    return true;
  }
  if (!spc_ok_) {  // NV writes wait for the service programming code
    error(cmd::bad_spc, q, n, r);
    return true;
  }
  if (len == 0 || 4 + static_cast<size_t>(len) > n) return false;
  for (size_t i = 0; i < len; ++i) raw[static_cast<uint16_t>(addr + i)] = q[4 + i];
  r.assign(q, q + n);
  r.resize(36, 0);
  return true;
}

bool handset::ans_nv_item(const uint8_t* q, size_t n, bytes& r) {
  const uint16_t item = get16(q + 1);
  const bool write = q[0] == cmd::nv_write;
  if ((write || nv_is_secret(item)) && !spc_ok_) {
    error(cmd::bad_spc, q, n, r);
    return true;
  }
  nv_data d{};
  std::memcpy(d.data(), q + 3, std::min<size_t>(n - 3, nv_data_size));
  const nv_status st = write ? nv_.write(item, d) : nv_.read(item, d);
  r.assign(133, 0);
  r[0] = q[0];
  r[1] = q[1];
  r[2] = q[2];
  if (write)
    std::memcpy(&r[3], q + 3, std::min<size_t>(n - 3, nv_data_size));
  else if (st == nv_status::done)
    std::memcpy(&r[3], d.data(), nv_data_size);
  else
    std::memcpy(&r[3], q + 3, std::min<size_t>(n - 3, nv_data_size));
  r[131] = static_cast<uint8_t>(st);
  r[132] = static_cast<uint8_t>(static_cast<uint16_t>(st) >> 8);
  if (write && st == nv_status::done) save_nv();
  return true;
}

}  // namespace kvsim
