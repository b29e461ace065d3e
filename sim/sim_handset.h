// The simulated handset: one coherent state from which every answer is made.
//
// `answer` takes one request packet (command code first, link framing already
// removed) and builds the response packet, or stays silent. `advance` lets
// time pass: the radio scene moves, calls progress, frames are counted, debug
// messages and log packets are raised. Both take the simulator's clock in
// seconds since start; the handset time stamp runs from `epoch_s`.
//
// Not thread-safe: one device thread owns a handset.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_msgs.h"
#include "sim/sim_nv.h"
#include "sim/sim_radio.h"
#include "sim/sim_rng.h"

namespace kvsim {

// Command and error codes of the diagnostic exchange.
namespace cmd {
constexpr uint8_t version = 0x00, peek_b = 0x02, peek_w = 0x03, peek_d = 0x04, poke_b = 0x05,
                  poke_w = 0x06, poke_d = 0x07, outp_b = 0x08, outp_w = 0x09, inp_b = 0x0A,
                  inp_w = 0x0B, status = 0x0C, voc_peek = 0x0D, voc_poke = 0x0E, log_mask = 0x0F,
                  log_get = 0x10, nv_peek = 0x11, nv_poke = 0x12, se_info = 0x19, markov = 0x1A,
                  markov_reset = 0x1B, timestamp = 0x1D, ta_params = 0x1E, messages = 0x1F,
                  key = 0x20, key_lock = 0x21, screen = 0x22, parm = 0x23, parm_set = 0x24,
                  nv_read = 0x26, nv_write = 0x27, mode = 0x29, err_read = 0x2A, err_clear = 0x2B,
                  ser_reset = 0x2C, ser_report = 0x2D, analog = 0x2E, dip_get = 0x2F,
                  dip_set = 0x30, pcm_lb = 0x31, pkt_lb = 0x32, dial = 0x35, dial_end = 0x36,
                  seq_nums = 0x3C, sleep = 0x3D, phone_state = 0x3F, pilot_sets = 0x40, spc = 0x41,
                  parm_13k = 0x43, data_mode = 0x44;
constexpr uint8_t bad_cmd = 0x13, bad_parm = 0x14, bad_len = 0x15, bad_dev = 0x16, bad_voc = 0x17,
                  bad_mode = 0x18, bad_spc = 0x42;
}  // namespace cmd

struct handset_config {
  uint16_t model = 0;    // 0 mobile .. 5 larch
  nv_identity identity;  // ESN, numbers, SPC
  uint64_t seed = 1;
  double epoch_s = -1;        // system seconds at start; < 0: the wall clock
  double time_step_s = 0;     // > 0: the n-th time answer reads epoch + n * step
  std::string nv_file;        // keep written NV items here ("" = not kept)
  std::string sent_log;       // every log packet answered, appended here ("" = none)
  bool seq_echo = false;      // echo bit 7 of sequenced command codes
  double msg_rate = 1.0;      // debug messages per second
  double log_scale = 1.0;     // multiplies every log kind's rate
  double spc_silence_s = 10;  // silence after a wrong service programming code
  double acquire_s = 2.0;     // from power-up to idle
};

// RF modes of the status answer.
enum class rf_mode : uint16_t { analog = 0, cdma = 1, pcn = 2 };

// Phone states; CDMA ones carry bit 7 in the phone state answer.
namespace pstate {
constexpr uint8_t no_service = 0, init = 1, idle = 2, voice_init = 3, wait_order = 4,
                  wait_answer = 5, conversation = 6, release = 7, cdma_update = 8, cdma_orig = 9,
                  cdma_page_rsp = 10, analog_access = 8;
}

struct handset_counts {
  uint32_t requests = 0;                // requests taken
  uint32_t answered = 0;                // responses built
  uint32_t rejected = 0;                // answered with 0x13, 0x14, 0x15 by the handset itself
  uint32_t refused = 0;                 // answered 0x16, 0x17, 0x18 or 0x42
  uint32_t silent = 0;                  // requests left unanswered (silence, data mode)
  uint32_t repeats = 0;                 // sequenced repeats answered from the last response
  std::array<uint32_t, 256> by_code{};  // responses by response code
};

class handset {
 public:
  explicit handset(const handset_config& cfg);
  handset(const handset&) = delete;  // its message queue refers back to it
  handset& operator=(const handset&) = delete;

  // Builds the response to one request; false when the handset stays silent.
  bool answer(const uint8_t* req, size_t n, double t, std::vector<uint8_t>& rsp);
  void advance(double t);

  // Scenario and fault hooks.
  void silence_until(double t) { silent_until_ = std::max(silent_until_, t); }
  bool silent_at(double t) const { return t < silent_until_; }
  bool asleep(double t) const;
  sim_radio& radio() { return radio_; }
  sim_msgs& msgs() { return msgs_; }
  void originate(const std::string& digits, uint16_t service_option);
  void incoming_call();
  void answer_call();
  void end_call();
  void set_rf(rf_mode m);
  void set_identity(const nv_identity& id);
  void set_log_scale(double s) { cfg_.log_scale = s; }

  const handset_counts& counts() const { return counts_; }
  uint32_t log_mask() const { return log_mask_; }
  size_t log_queued() const { return logq_.size(); }
  uint32_t logs_dropped() const { return logs_dropped_; }
  uint8_t phone_state_byte() const;
  bool spc_unlocked() const { return spc_ok_; }
  uint64_t stamp(double t) const;  // handset time stamp at simulator time t
  bool save_nv() const;

 private:
  using bytes = std::vector<uint8_t>;
  bool dispatch(const uint8_t* req, size_t n, double t, bytes& rsp);
  void error(uint8_t code, const uint8_t* req, size_t n, bytes& rsp);

  // Answers, one per command group (sim_answers_*.cc).
  void ans_version(bytes& r);
  void ans_status(bytes& r);
  bool ans_memory(const uint8_t* q, size_t n, bytes& r);
  bool ans_ports(const uint8_t* q, size_t n, bytes& r);
  bool ans_vocoder(const uint8_t* q, size_t n, bytes& r);
  bool ans_nv_raw(const uint8_t* q, size_t n, bytes& r);
  bool ans_nv_item(const uint8_t* q, size_t n, bytes& r);
  void ans_log(bytes& r);
  void ans_se_info(bytes& r);
  void ans_markov(bytes& r);
  bool ans_messages(const uint8_t* q, size_t n, bytes& r);
  bool ans_key(const uint8_t* q, size_t n, bytes& r);
  void ans_screen(bytes& r);
  void ans_parm(uint8_t code, bytes& r);
  bool ans_parm_set(const uint8_t* q, size_t n, bytes& r);
  bool ans_mode(const uint8_t* q, size_t n, bytes& r);
  void ans_err_read(bytes& r);
  bool ans_err_clear(const uint8_t* q, size_t n, bytes& r);
  bool ans_analog(const uint8_t* q, size_t n, bytes& r);
  bool ans_dial(const uint8_t* q, size_t n, bytes& r);
  void ans_spc(const uint8_t* q, size_t n, double t, bytes& r);

  // Time passing (sim_handset_time.cc).
  void step_call(double t);
  void step_frames(double dt);
  void step_logs(double t, double dt);
  void queue_log(uint8_t bit, const bytes& payload, double t);
  void enter(uint8_t state, double t);
  void press(uint8_t key, bool hold);
  void log_error(const sim_msg& m);
  uint8_t cdma_state() const;

  handset_config cfg_;
  nv_store nv_;
  mutable bool nv_save_failed_ = false;  // said on stderr; again only after a save that worked
  sim_radio radio_;
  sim_msgs msgs_;
  sim_rng rng_;
  handset_counts counts_;
  double now_ = 0;
  uint32_t time_answers_ = 0;  // time answers given (for time_step_s)

  // Identity and modes.
  rf_mode rf_ = rf_mode::cdma;
  bool offline_ = false;
  uint16_t entry_reason_ = 0;
  uint8_t state_ = pstate::init;  // phone state number (the RF mode tells CDMA or analog)
  double state_since_ = 0;
  uint16_t events_ = 0;
  std::string dialed_;  // digits collected from the keypad or DIAL
  uint16_t service_option_ = 1;
  bool incoming_ = false;
  double call_start_ = 0;
  bool keypad_locked_ = false;
  double backlight_until_ = 0;
  bool sleep_ = false;
  bool spc_ok_ = false;
  double silent_until_ = 0;
  uint16_t dip_mask_ = 0;
  uint16_t err_ignored_ = 0;
  bool pcm_lb_ = false, pkt_lb_ = false;
  // Sequence numbers.
  bool seq_on_ = false;
  bytes last_req_, last_rsp_;

  // Analog test state.
  bool carrier_ = false;
  uint16_t synth_channel_ = 333;
  uint8_t attenuation_ = 0;
  int analog_test_ = 0;  // 0 none, 1 RCVS1, 2 WSTS
  double analog_test_start_ = 0;

  // Frame and protocol statistics.
  double frame_credit_ = 0;
  uint32_t ser_[5] = {0, 0, 0, 0, 0};
  uint32_t frames_total_ = 0, frames_bad_ = 0;
  uint16_t markov_[40] = {};
  uint16_t markov_row_[4] = {};
  uint32_t markov_total_ = 0, markov_bad_ = 0, markov_bit_errs_ = 0;
  std::array<uint32_t, 100> parm_{};  // counters in answer order (see ans_parm)
  uint16_t corrected_frames_ = 0, analog_bad_frames_ = 0, word_syncs_ = 0;
  uint8_t frame_quality_ = 1;
  uint8_t voc_rates_[2] = {0, 0};

  // Memory, ports and vocoder memory.
  std::vector<uint8_t> mem_;
  std::vector<uint16_t> voc_mem_;
  std::vector<uint16_t> ports_;

  // Logs.
  struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, file_closer> sent_log_;
  uint32_t log_mask_ = 0;
  std::deque<bytes> logq_;
  uint32_t logs_dropped_ = 0;
  double log_credit_[23] = {};
  double last_advance_ = 0;
};

}  // namespace kvsim
