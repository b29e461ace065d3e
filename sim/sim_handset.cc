/*
 * Turns one diagnostic request into one response, made from state that moves with time. answer()
 * first advances the handset to the request's time, then stays quiet if it is silenced or asleep,
 * replays the stored response for a sequenced repeat, and otherwise hands a copy of the request to
 * dispatch(). dispatch() checks the command and its length against one table before a handler
 * reads its fields, and replaces the response with 0x14 when the handler returns false. Debug
 * messages that count as errors come in through a callback set in the constructor and end up as
 * records in the NV store.
 */
#include "sim/sim_handset.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvsim {
namespace {

// Request lengths the handset accepts, by command code: {min, max}. A request
// shorter than its layout, or longer than the layout's full length, gets 0x15.
struct len_rule {
  uint8_t code;
  uint16_t min, max;
};
// Lengths include the command byte, and both ends are allowed: nv_poke takes 5 to 36 bytes. The
// cases in dispatch() index the request without checks of their own, so a minimum here must cover
// each byte its case reads; log_mask reads up to q[4] and needs 5.
constexpr len_rule len_rules[] = {
    {cmd::version, 1, 1},     {cmd::peek_b, 7, 7},     {cmd::peek_w, 7, 7},
    {cmd::peek_d, 7, 7},      {cmd::poke_b, 10, 10},   {cmd::poke_w, 10, 10},
    {cmd::poke_d, 14, 14},    {cmd::outp_b, 4, 4},     {cmd::outp_w, 5, 5},
    {cmd::inp_b, 3, 3},       {cmd::inp_w, 3, 3},      {cmd::status, 1, 1},
    {cmd::voc_peek, 3, 3},    {cmd::voc_poke, 5, 5},   {cmd::log_mask, 5, 5},
    {cmd::log_get, 1, 1},     {cmd::nv_peek, 4, 4},    {cmd::nv_poke, 5, 36},
    {cmd::se_info, 1, 1},     {cmd::markov, 1, 1},     {cmd::markov_reset, 1, 1},
    {cmd::timestamp, 1, 1},   {cmd::ta_params, 5, 5},  {cmd::messages, 3, 3},
    {cmd::key, 3, 3},         {cmd::key_lock, 3, 3},   {cmd::screen, 1, 1},
    {cmd::parm, 1, 1},        {cmd::parm_set, 7, 7},   {cmd::nv_read, 3, 133},
    {cmd::nv_write, 4, 133},  {cmd::mode, 3, 3},       {cmd::err_read, 1, 1},
    {cmd::err_clear, 2, 2},   {cmd::ser_reset, 1, 1},  {cmd::ser_report, 1, 1},
    {cmd::analog, 3, 9},      {cmd::dip_get, 1, 3},    {cmd::dip_set, 3, 3},
    {cmd::pcm_lb, 2, 2},      {cmd::pkt_lb, 2, 2},     {cmd::dial, 36, 36},
    {cmd::dial_end, 1, 1},    {cmd::seq_nums, 1, 1},   {cmd::sleep, 2, 2},
    {cmd::phone_state, 1, 1}, {cmd::pilot_sets, 1, 1}, {cmd::spc, 7, 7},
    {cmd::parm_13k, 1, 1},    {cmd::data_mode, 1, 1},
};

const len_rule* find_rule(uint8_t code) {
  for (const auto& r : len_rules)
    if (r.code == code) return &r;
  return nullptr;
}

// Error responses carry the code and then the start of the request.
constexpr size_t error_echo_max = 32;

double wall_system_seconds() {
  // System time counts from 6 January 1980 (315964800 s after the Unix epoch).
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Unix time 1000000000 gives 684035200. Leap seconds since 1980 are not added.
  return std::chrono::duration<double>(now).count() - 315964800.0;
}

}  // namespace

// Each random source gets its own seed from the one configured, so they do not run in step: seed 1
// gives 4 for the radio, 7 for the messages and 10 for the handset itself.
handset::handset(const handset_config& cfg)
    : cfg_(cfg),
      nv_(cfg.identity),
      radio_(cfg.seed * 3 + 1),
      msgs_(cfg.seed * 5 + 2),
      rng_(cfg.seed * 7 + 3),
      mem_(1 << 20),
      voc_mem_(1 << 16),
      ports_(1 << 16) {
  // The wall clock is read once, here; later time stamps add simulator time to it, so a clock
  // change during the run does not disturb them.
  if (cfg_.epoch_s < 0) cfg_.epoch_s = wall_system_seconds();
  nv_identity id = cfg.identity;
  id.model = cfg.model;
  nv_.set_identity(id);
  // Loading comes after the identity is set, so the constructor does not write the configured
  // identity over what the file brought in.
  if (!cfg_.nv_file.empty()) nv_.load(cfg_.nv_file);
  msgs_.set_rate(cfg.msg_rate);
  msgs_.on_error = [this](const sim_msg& m) { log_error(m); };
  // Memory holds a fixed made-up image; ports read back a pattern until written.
  for (size_t i = 0; i < mem_.size(); ++i) mem_[i] = static_cast<uint8_t>((i * 7) ^ (i >> 8));
  for (size_t i = 0; i < voc_mem_.size(); ++i)
    voc_mem_[i] = static_cast<uint16_t>(i * 0x0101 ^ 0x5A00);
  for (size_t i = 0; i < ports_.size(); ++i) ports_[i] = static_cast<uint16_t>(i ^ 0xA55A);
  // A default scene: three pilots near the handset.
  radio_.set_pilot(84, -4.0, 0, 0.0);
  radio_.set_pilot(228, -12.0, 0, 6.0);
  radio_.set_pilot(360, -18.0, 0, 11.0);
  enter(pstate::init, 0);
}

// Packs whole 0.625 ms units above a 15-bit fraction of a unit. With an epoch of 0, t = 1.0001 is
// 1600.16 units: 1600 goes into the upper bits and 0.16 * 32768, cut to 5242, into the lower 15.
// The sum of epoch and t must not be negative, as it is converted to an unsigned number.
uint64_t handset::stamp(double t) const {
  const double units = (cfg_.epoch_s + t) * 1600.0;  // 0.625 ms units
  const auto whole = static_cast<uint64_t>(units);
  const auto frac = static_cast<uint64_t>((units - static_cast<double>(whole)) * 32768.0);
  return (whole << 15) | (frac & 0x7FFF);
}

void handset::set_identity(const nv_identity& id) {
  nv_identity v = id;
  // The model stays the configured one, whatever the new identity says.
  v.model = cfg_.model;
  nv_.set_identity(v);
}

// Errors and fatal errors go into the error log (the ERR_LOG items): one
// record per source file and line, counted.
void handset::log_error(const sim_msg& m) {
  // A record holds its slot in d[0], the count in d[1], up to eight characters of file name from
  // d[2], the line in d[10] and d[11], low byte first, and the fatal mark in d[12]. A count of 0
  // marks a free slot.
  int free_at = -1;
  for (uint8_t i = 0; i < 20; ++i) {
    nv_data d{};
    d[0] = i;
    nv_.read(nv_item::err_log, d);
    const std::string file(reinterpret_cast<const char*>(&d[2]),
                           strnlen(reinterpret_cast<const char*>(&d[2]), 8));
    const uint16_t line = static_cast<uint16_t>(d[10] | d[11] << 8);
    if (d[1] != 0 && file == m.file.substr(0, std::min<size_t>(8, m.file.find('.'))) &&
        line == m.line) {
      // The count stops at 255, because wrapping to 0 would turn the record into a free slot. The
      // fatal mark, once set, stays set.
      if (d[1] < 255) ++d[1];
      d[12] = d[12] || m.level >= 4;
      nv_.write(nv_item::err_log, d);
      return;
    }
    // The search goes on past a free slot, since a matching record may sit behind it; stopping
    // here could log the same error twice.
    if (d[1] == 0 && free_at < 0) free_at = i;
  }
  if (free_at < 0) {  // the log is full: the error is only counted
    ++err_ignored_;
    return;
  }
  // Starting from zeros pads a short file name, which the strnlen above relies on to find its end.
  nv_data d{};
  d[0] = static_cast<uint8_t>(free_at);
  d[1] = 1;
  const std::string file = m.file.substr(0, std::min<size_t>(8, m.file.find('.')));
  std::memcpy(&d[2], file.data(), file.size());
  d[10] = static_cast<uint8_t>(m.line);
  d[11] = static_cast<uint8_t>(m.line >> 8);
  d[12] = m.level >= 4;
  nv_.write(nv_item::err_log, d);
}

// The NV items written are answered as taken whatever happens to the file;
// a file that cannot be written is said once, until it can be again.
bool handset::save_nv() const {
  if (cfg_.nv_file.empty()) return true;
  if (nv_.save(cfg_.nv_file)) {
    nv_save_failed_ = false;
    return true;
  }
  if (!nv_save_failed_)
    std::fprintf(stderr, "kv-sim: cannot write %s (%s): the NV items written are not kept\n",
                 cfg_.nv_file.c_str(), std::strerror(errno));
  nv_save_failed_ = true;
  return false;
}

// The request must not lie inside rsp, which is overwritten before the request is copied. A 7-byte
// request gives 8 bytes, a 133-byte one is cut to 33.
void handset::error(uint8_t code, const uint8_t* req, size_t n, bytes& rsp) {
  rsp.assign(1, code);
  rsp.insert(rsp.end(), req, req + std::min(n, error_echo_max));
}

bool handset::answer(const uint8_t* req, size_t n, double t, bytes& rsp) {
  advance(t);
  ++counts_.requests;
  rsp.clear();
  if (n == 0) return false;
  if (silent_at(t) || asleep(t)) {
    ++counts_.silent;
    return false;
  }
  // With sequence numbers on, a request repeated bit for bit (the same
  // sequence bit) is the console retrying: answer it again, do it once.
  if (seq_on_ && n == last_req_.size() && std::equal(req, req + n, last_req_.begin())) {
    ++counts_.repeats;
    ++counts_.answered;
    ++counts_.by_code[last_rsp_[0]];
    rsp = last_rsp_;
    return true;
  }
  // Bit 7 is cleared in a copy, because the request must be remembered as it came for the next
  // comparison. With sequence numbers off the bit stays, and 0x8C is then an unknown command.
  bytes q(req, req + n);
  const bool seq_bit = seq_on_ && (q[0] & 0x80) != 0;
  if (seq_bit) q[0] &= 0x7F;
  if (!dispatch(q.data(), q.size(), t, rsp)) {
    ++counts_.silent;
    return false;
  }
  const uint8_t code = rsp[0];
  if (code == cmd::bad_cmd || code == cmd::bad_parm || code == cmd::bad_len) ++counts_.rejected;
  if (code == cmd::bad_dev || code == cmd::bad_voc || code == cmd::bad_mode || code == cmd::bad_spc)
    ++counts_.refused;
  // Error answers keep their plain code. A marked answer is counted in by_code under the marked
  // value, 0x8C for a status request.
  if (seq_bit && cfg_.seq_echo && code == q[0]) rsp[0] |= 0x80;
  // Switched on before the response is stored below, so a retry of the switching request is itself
  // recognised as a repeat.
  if (q[0] == cmd::seq_nums && code == cmd::seq_nums) seq_on_ = true;
  if (seq_on_) {
    last_req_.assign(req, req + n);
    last_rsp_ = rsp;
  }
  ++counts_.answered;
  ++counts_.by_code[rsp[0]];
  return true;
}

bool handset::dispatch(const uint8_t* q, size_t n, double t, bytes& r) {
  const uint8_t code = q[0];
  const len_rule* rule = find_rule(code);
  if (!rule) {
    error(cmd::bad_cmd, q, n, r);
    return true;
  }
  if (n < rule->min || n > rule->max) {
    error(cmd::bad_len, q, n, r);
    return true;
  }
  bool ok = true;
  switch (code) {
    case cmd::version:
      ans_version(r);
      break;
    case cmd::status:
      ans_status(r);
      break;
    case cmd::peek_b:
    case cmd::peek_w:
    case cmd::peek_d:
    case cmd::poke_b:
    case cmd::poke_w:
    case cmd::poke_d:
      ok = ans_memory(q, n, r);
      break;
    case cmd::outp_b:
    case cmd::outp_w:
    case cmd::inp_b:
    case cmd::inp_w:
      ok = ans_ports(q, n, r);
      break;
    case cmd::voc_peek:
    case cmd::voc_poke:
      ok = ans_vocoder(q, n, r);
      break;
    case cmd::nv_peek:
    case cmd::nv_poke:
      ok = ans_nv_raw(q, n, r);
      break;
    case cmd::nv_read:
    case cmd::nv_write:
      ok = ans_nv_item(q, n, r);
      break;
    case cmd::log_mask:
      // The mask comes low byte first: 5, 0, 0, 0 keeps kinds 0 and 2. The top byte is widened to
      // unsigned so that its shift does not reach a sign bit.
      log_mask_ =
          static_cast<uint32_t>(q[1] | q[2] << 8 | q[3] << 16 | static_cast<uint32_t>(q[4]) << 24);
      // Kinds taken out of the mask leave the queue.
      std::erase_if(logq_,
                    [this](const bytes& p) { return ((log_mask_ >> (p[2] & 0x1F)) & 1) == 0; });
      r.assign(q, q + n);
      break;
    case cmd::log_get:
      ans_log(r);
      break;
    case cmd::se_info:
      ans_se_info(r);
      break;
    case cmd::markov:
      ans_markov(r);
      break;
    case cmd::markov_reset:
      std::memset(markov_, 0, sizeof markov_);
      std::memset(markov_row_, 0, sizeof markov_row_);
      markov_total_ = markov_bad_ = markov_bit_errs_ = 0;
      r.assign(1, code);
      break;
    case cmd::timestamp: {
      // The counter is raised after use, so the first stepped answer reads the epoch itself; with
      // a step of 0.5 the third reads one second later.
      r.assign(9, 0);
      r[0] = code;
      // A stepped clock makes every answer change the time field.
      const uint64_t s =
          cfg_.time_step_s > 0 ? stamp(cfg_.time_step_s * time_answers_++) : stamp(t);
      for (int i = 0; i < 8; ++i) r[1 + i] = static_cast<uint8_t>(s >> (8 * i));
      break;
    }
    case cmd::ta_params: {
      const auto mask = static_cast<uint16_t>(q[1] | q[2] << 8);
      const auto width = static_cast<uint16_t>(q[3] | q[4] << 8);
      if (width < 2 || width > 384)
        ok = false;
      else
        radio_.set_search(mask, width), r.assign(1, code);
      break;
    }
    case cmd::messages:
      ok = ans_messages(q, n, r);
      break;
    case cmd::key:
    case cmd::key_lock:
      ok = ans_key(q, n, r);
      break;
    case cmd::screen:
      ans_screen(r);
      break;
    case cmd::parm:
    case cmd::parm_13k:
      ans_parm(code, r);
      break;
    case cmd::parm_set:
      ok = ans_parm_set(q, n, r);
      break;
    case cmd::mode:
      ok = ans_mode(q, n, r);
      break;
    case cmd::err_read:
      ans_err_read(r);
      break;
    case cmd::err_clear:
      ok = ans_err_clear(q, n, r);
      break;
    case cmd::ser_reset:
      std::memset(ser_, 0, sizeof ser_);
      r.assign(1, code);
      break;
    case cmd::ser_report:
      r.assign(21, 0);
      r[0] = code;
      for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) r[1 + 4 * i + b] = static_cast<uint8_t>(ser_[i] >> (8 * b));
      break;
    case cmd::analog:
      ok = ans_analog(q, n, r);
      break;
    case cmd::dip_get:
      r = {code, static_cast<uint8_t>(dip_mask_), static_cast<uint8_t>(dip_mask_ >> 8)};
      break;
    case cmd::dip_set:
      dip_mask_ = static_cast<uint16_t>(q[1] | q[2] << 8);
      r.assign(q, q + n);
      break;
    case cmd::pcm_lb:
    case cmd::pkt_lb:
      if (q[1] > 1)
        ok = false;
      else
        (code == cmd::pcm_lb ? pcm_lb_ : pkt_lb_) = q[1] == 1, r.assign(q, q + n);
      break;
    case cmd::dial:
      ok = ans_dial(q, n, r);
      break;
    case cmd::dial_end:
      end_call();
      r.assign(1, code);
      break;
    case cmd::seq_nums:
      // This only acknowledges; answer() turns the numbering on once it sees the response.
      r.assign(1, code);
      break;
    case cmd::sleep:
      if (q[1] > 1)
        ok = false;
      else
        sleep_ = q[1] == 1, r.assign(1, code);
      break;
    case cmd::phone_state:
      r = {code, phone_state_byte(), static_cast<uint8_t>(events_),
           static_cast<uint8_t>(events_ >> 8)};
      break;
    case cmd::pilot_sets: {
      r.assign(1, code);
      const bytes body = radio_.pilot_sets_payload();
      r.insert(r.end(), body.begin(), body.end());
      break;
    }
    case cmd::spc:
      ans_spc(q, n, t, r);
      break;
    case cmd::data_mode: {
      nv_data d{};
      nv_.read(nv_item::data_srvc_state, d);
      const bool change = d[0] != 0;
      // The silence test has already been passed for this request, so this answer still goes out
      // and the ten seconds affect the ones after it.
      r = {code, static_cast<uint8_t>(change ? 1 : 0)};
      // The port then carries data, not diagnostics, for a while.
      if (change) silence_until(t + 10.0);
      break;
    }
    // A new command needs both a length rule and a case: without the case it ends here, without
    // the rule it is turned away earlier.
    default:
      error(cmd::bad_cmd, q, n, r);
      break;
  }
  // This overwrites whatever the handler built, so a handler that answers with another error code
  // must return true to keep it.
  if (!ok) error(cmd::bad_parm, q, n, r);
  return true;
}

// A portable in sleep mode wakes for a quarter second of every 1.28 s slot
// cycle while idle; requests that come while it sleeps go unanswered. DIP
// switch 8 keeps it awake.
bool handset::asleep(double t) const {
  constexpr double cycle_s = 1.28, awake_s = 0.25;
  constexpr uint16_t dip_no_sleep = 0x0100;
  if (!sleep_ || cfg_.model != 1 || state_ != pstate::idle || offline_ ||
      (dip_mask_ & dip_no_sleep))
    return false;
  // The cycle is counted from simulator time 0, not from when the phone went idle. At t = 2.70 the
  // phase is 0.14 and it is awake; at 3.00 the phase is 0.44 and it sleeps.
  return std::fmod(t, cycle_s) >= awake_s;
}

uint8_t handset::phone_state_byte() const {
  // Bit 7 tells apart states that share a number: 8 is cdma_update with the bit and analog_access
  // without it. Idle reads 0x82 in CDMA or PCN mode and 0x02 in analog.
  const bool cdma = rf_ != rf_mode::analog;
  return static_cast<uint8_t>((cdma ? 0x80 : 0) | (state_ & 0x7F));
}

}  // namespace kvsim
