// The simulated handset's NV item store: 128 data bytes per item, per NAM for
// the NAM-indexed items and per location for the tables (speed dial, call
// stack, page messages, error log, SMS). Every item has a default; items that
// were written can be kept in a file between runs.
//
// The store never writes the secret items (A_KEY, SSD_A, SSD_B, SEC_CODE,
// LOCK_CODE, FSC) to its file: they start from their defaults on every run.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace kvsim {

constexpr size_t nv_data_size = 128;
using nv_data = std::array<uint8_t, nv_data_size>;

// NV status codes of the NV packet.
enum class nv_status : uint16_t {
  done = 0,
  busy = 1,
  badcmd = 2,
  full = 3,
  fail = 4,
  notactive = 5,
  badparm = 6,
  readonly = 7,
  badtg = 8,
  nomem = 9,
  notalloc = 10,
};

// Item codes the handset treats specially.
namespace nv_item {
constexpr uint16_t esn = 0, scm = 4, slot_cycle_index = 5, mob_cai_rev = 6, mob_firm_rev = 7,
                   mob_model = 8, pref_mode = 10, a_key = 25, ssd_a = 27, ssd_b = 29, min1 = 32,
                   min2 = 33, sid_nid = 38, curr_nam = 40, name_nam = 43, speed_dial = 57,
                   stack = 58, page_msg = 61, banner = 71, lock_code = 82, sec_code = 85,
                   err_log = 87, data_srvc_state = 109, sms = 174, sms_kv = 175, fsc = 184;
constexpr uint16_t count = 208;
}  // namespace nv_item

bool nv_is_secret(uint16_t code);

struct nv_identity {
  uint32_t esn = 0x9F3A1C42;
  uint32_t min1[2] = {7275643, 7278802};  // (619) 555-1234 and (619) 555-4321
  uint16_t min2[2] = {508, 508};
  uint16_t model = 0;
  std::string spc = "000000";
};

class nv_store {
 public:
  explicit nv_store(const nv_identity& id) : id_(id) {}

  // `data` holds the request's item data (byte 0 is the NAM or location of
  // indexed items); on success it receives the stored item.
  nv_status read(uint16_t code, nv_data& data);
  nv_status write(uint16_t code, const nv_data& data);

  // The NV memory seen by NV peek and poke (its own 64 KiB byte space).
  uint8_t* raw() { return raw_.data(); }

  // Kept file: lines "code index hex-bytes". Missing file: nothing loaded.
  bool load(const std::string& path);
  // Written whole to a file beside path, then renamed over it; false (with
  // errno) when any step fails, the old file then untouched.
  bool save(const std::string& path) const;
  // Whether save(path) can make its file: false (with errno) for a folder of
  // that name or a folder that takes no new file. Leaves nothing behind.
  static bool can_save(const std::string& path);

  // Updates the identity that defaults are made from (ESN, numbers, model).
  void set_identity(const nv_identity& id);
  const nv_identity& identity() const { return id_; }

 private:
  // Index of an item's data byte 0, or -1 for items without an index; false
  // when the index is out of range for the item and the model.
  bool item_key(uint16_t code, uint8_t index_byte, uint32_t& key) const;
  nv_data make_default(uint16_t code, uint8_t index) const;

  nv_identity id_;
  std::map<uint32_t, nv_data> items_;  // written items, by code << 8 | index
  std::array<uint8_t, 65536> raw_{};
};

}  // namespace kvsim

namespace kvsim {
// MIN1 and MIN2 of a ten-digit number (area code, exchange, line); false
// unless the text holds exactly ten digits (other characters are skipped).
bool min_from_digits(const std::string& text, uint32_t& min1, uint16_t& min2);
// The ten digits of a MIN pair, or "" when a group is out of range.
std::string digits_from_min(uint32_t min1, uint16_t min2);
}  // namespace kvsim
