// Time passing in the handset: the call state machine, frame statistics, and
// the log packets and debug messages raised meanwhile.
#include <algorithm>
#include <cmath>

#include "sim/sim_handset.h"

namespace kvsim {
namespace {

// Keys of the KEY command that the call machine understands.
constexpr uint8_t key_send = 80, key_end = 81, key_clr = 82, key_pound = 35, key_star = 42;

// Log kinds the handset raises: {bit, packets per second, payload bytes,
// when}. Searcher (15) and finger (11) records come from the radio scene.
enum class when : uint8_t { cdma, traffic, idle, analog };
// The rate is multiplied by cfg_.log_scale, and the payload size leaves out the 12 header bytes.
// Bits 11 and 15 build their own payload, so their size here is not used.
struct log_kind {
  uint8_t bit;
  double per_s;
  uint16_t payload;
  when cond;
};
// The bit is also the index into log_credit_, so a kind may appear only once. Bits 4, 6 and 19 are
// missing because they are queued by events, in originate() and step_call().
constexpr log_kind log_kinds[] = {
    {1, 10.0, 6, when::cdma},      {3, 5.0, 10, when::traffic}, {5, 0.5, 16, when::traffic},
    {7, 1.0, 24, when::idle},      {8, 0.5, 20, when::traffic}, {9, 10.0, 36, when::traffic},
    {10, 10.0, 36, when::traffic}, {11, 5.0, 15, when::cdma},   {14, 5.0, 10, when::traffic},
    {15, 3.0, 0, when::cdma},      {17, 2.0, 8, when::traffic}, {18, 2.0, 12, when::analog},
    {22, 1.0, 8, when::cdma},
};
// When this many packets wait, the oldest makes room for the new one.
constexpr size_t log_queue_max = 48;
constexpr double frames_per_s = 50.0;
constexpr double max_step_s = 5.0;  // a long gap is caught up only this far

}  // namespace

// Entering the state it is already in restarts the time in that state but is not counted as an
// event.
void handset::enter(uint8_t state, double t) {
  if (state != state_) ++events_;
  state_ = state;
  state_since_ = t;
  if (state == pstate::conversation) call_start_ = t;
}

void handset::set_rf(rf_mode m) {
  if (rf_ == m) return;
  // Clears the digits and ends a call in the old mode. The init state set below follows at once,
  // so a call cut off this way counts two events and does not wait out the release.
  end_call();
  rf_ = m;
  entry_reason_ = 0;
  enter(pstate::init, now_);
}

// Does nothing unless the handset is online and idle. press() passes dialed_ itself as the digits,
// so dialed_ must not be cleared before the copy.
void handset::originate(const std::string& digits, uint16_t service_option) {
  if (offline_ || state_ != pstate::idle) return;
  dialed_ = digits;
  service_option_ = service_option;
  incoming_ = false;
  parm_[35] += 1;  // access request message
  parm_[37] += rng_.chance(0.3) ? 1 : 0;
  enter(rf_ == rf_mode::analog ? pstate::analog_access : pstate::cdma_orig, now_);
  // Sent once for each origination, outside the rates of the table, and only when the mask asks
  // for them.
  if (log_mask_ & (1u << 4)) queue_log(4, bytes(20, 0x11), now_);
  if (log_mask_ & (1u << 19)) queue_log(19, bytes(10, 0x22), now_);
}

void handset::incoming_call() {
  if (offline_ || state_ != pstate::idle) return;
  // Makes step_call() go from voice setup to waiting for an answer instead of straight to the
  // conversation.
  incoming_ = true;
  parm_[30] += 1;  // page addressed to the mobile
  enter(rf_ == rf_mode::analog ? pstate::analog_access : pstate::cdma_page_rsp, now_);
}

void handset::answer_call() {
  if (state_ == pstate::wait_answer) enter(pstate::conversation, now_);
}

// The digits are cleared in any state, even idle. The state changes only when there is a call or
// an attempt at one. The range test depends on the numeric order of the pstate values.
void handset::end_call() {
  dialed_.clear();
  if (state_ >= pstate::voice_init && state_ <= pstate::wait_answer)
    enter(pstate::release, now_);
  else if (state_ == pstate::conversation || state_ == pstate::analog_access ||
           state_ == pstate::cdma_orig || state_ == pstate::cdma_page_rsp)
    enter(pstate::release, now_);
}

void handset::press(uint8_t key, bool hold) {
  backlight_until_ = now_ + 10.0;
  if ((key >= '0' && key <= '9') || key == key_pound || key == key_star) {
    // Digits after the 32nd are ignored.
    if (dialed_.size() < 32) dialed_.push_back(static_cast<char>(key));
  } else if (key == key_clr) {
    if (hold)
      dialed_.clear();
    else if (!dialed_.empty())
      dialed_.pop_back();
  } else if (key == key_send) {
    // A waiting call is answered first, even when digits have been typed. Without digits the key
    // does nothing.
    if (state_ == pstate::wait_answer)
      answer_call();
    else if (!dialed_.empty())
      originate(dialed_, service_option_);
  } else if (key == key_end) {
    end_call();
  }
}

// Makes at most one change of state a call, and enter() restarts the time at t. After a long gap
// the states are therefore passed one advance() at a time, not all at once.
void handset::step_call(double t) {
  const double in_state = t - state_since_;
  const bool analog = rf_ == rf_mode::analog;
  switch (state_) {
    case pstate::init:
      // Analog needs three quarters of the CDMA time: 3 s against 4 s for acquire_s = 4. An
      // offline handset stays in init.
      if (!offline_ && in_state >= (analog ? 0.75 : 1.0) * cfg_.acquire_s) {
        // The sync channel message that ended acquisition.
        if (!analog && (log_mask_ & (1u << 6))) {
          bytes sync(24);
          for (auto& b : sync) b = static_cast<uint8_t>(rng_.next());
          queue_log(6, sync, t);
        }
        enter(pstate::idle, t);
      }
      break;
    case pstate::cdma_orig:  // also analog system access (same number)
    case pstate::cdma_page_rsp:
      if (in_state > 0.6) enter(pstate::voice_init, t);
      break;
    case pstate::voice_init:
      if (in_state > 0.8) enter(incoming_ ? pstate::wait_answer : pstate::conversation, t);
      break;
    case pstate::wait_answer:
      if (in_state > 30.0) end_call();  // nobody answered
      break;
    case pstate::release:
      if (in_state > 0.5) {
        enter(offline_ ? pstate::no_service : pstate::idle, t);
        entry_reason_ = offline_ ? entry_reason_ : 1;  // ACP/MCC_CONTINUE
        dialed_.clear();
      }
      break;
    default:
      break;
  }
}

// Waiting for an answer does not count as traffic, while release still does.
void handset::step_frames(double dt) {
  const bool traffic =
      state_ >= pstate::voice_init && state_ <= pstate::release && state_ != pstate::wait_answer;
  const bool analog = rf_ == rf_mode::analog;
  if (!traffic) {
    voc_rates_[0] = voc_rates_[1] = 0;
    if (analog && state_ == pstate::idle)
      word_syncs_ = static_cast<uint16_t>(word_syncs_ + (rng_.chance(dt * 11.0) ? 1 : 0));
    if (!analog && state_ == pstate::idle && rng_.chance(dt * 1.25)) {
      parm_[28] += 1;  // paging messages attempted
      parm_[32] += 1;
    }
    if (!analog && state_ == pstate::idle) parm_[31] += static_cast<uint32_t>(dt * 100.0);
    return;
  }
  if (analog) {
    if (rng_.chance(dt * 2.0)) ++corrected_frames_;
    if (rng_.chance(dt * 0.3)) ++analog_bad_frames_;
    return;
  }
  const bool k13 = cfg_.model >= 3 && cfg_.model <= 5;
  // The share of bad frames is 1 % at -12 dB and grows by one point for each dB lost: -20 dB gives
  // 9 %. The clamp keeps it between 0.5 % and 50 %.
  const double fer = std::clamp(0.01 + (-12.0 - radio_.best_ecio_db()) * 0.01, 0.005, 0.5);
  // Carries the part of a frame left over to the next step: 0.03 s is 1.5 frames, so one is made
  // now and a half is kept.
  frame_credit_ += dt * frames_per_s;
  while (frame_credit_ >= 1.0) {
    frame_credit_ -= 1.0;
    const double u = rng_.unit();
    const int row = u < 0.55 ? 0 : u < 0.63 ? 1 : u < 0.70 ? 2 : 3;  // full, half, quarter, eighth
    const bool bad = rng_.chance(fer);
    static constexpr int expected_col[4] = {0, 5, 6, 7};
    // A good frame goes into the column of its own rate, a bad one into 8 or 9.
    const int col = bad ? (rng_.chance(0.5) ? 8 : 9) : expected_col[row];
    // Four rows of ten in a flat array; a good quarter-rate frame lands in 10 * 2 + 6 = 26.
    markov_[10 * row + col] = static_cast<uint16_t>(markov_[10 * row + col] + 1);
    if (!bad && rng_.chance(0.02)) {
      markov_row_[row] = static_cast<uint16_t>(markov_row_[row] + 1);
      ++markov_bit_errs_;
    }
    ++markov_total_;
    markov_bad_ += bad ? 1 : 0;
    ++ser_[0];
    ++ser_[1 + row];
    ++frames_total_;
    frames_bad_ += bad ? 1 : 0;
    frame_quality_ = bad ? 2 : 1;
    voc_rates_[0] = static_cast<uint8_t>(1 + row);
    voc_rates_[1] = static_cast<uint8_t>(bad ? 0 : 1 + row);
    // MUX counters: forward and reverse categories of the rate.
    static constexpr int mux1_cat[4] = {0, 5, 6, 7};
    static constexpr int mux2_cat[4] = {0, 10, 18, 23};
    if (k13) {
      // The first counter depends on whether the frame was good, the second only on its rate. A
      // good half-rate frame counts in 84 and 58, a bad one in 99 and 58; 99 is the highest index
      // used.
      parm_[74 + (bad ? 25 : mux2_cat[row])] += 1;
      parm_[48 + mux2_cat[row]] += 1;
    } else {
      parm_[14 + (bad ? 9 : mux1_cat[row])] += 1;
      parm_[mux1_cat[row]] += 1;
    }
    if (rng_.chance(0.01)) parm_[43] += 1;  // layer 2 message needing an ack
    if (rng_.chance(0.004)) parm_[47] += 1;
  }
}

// Puts a 12-byte header before the payload, low bytes first: total length, code, time stamp. For
// bit 7 with 24 bytes that is length 36 and code 0x1007. The length includes the header and has to
// fit in 16 bits.
void handset::queue_log(uint8_t bit, const bytes& payload, double t) {
  bytes p(12 + payload.size(), 0);
  const auto len = static_cast<uint16_t>(p.size());
  const auto code = static_cast<uint16_t>(0x1000 + bit);
  p[0] = static_cast<uint8_t>(len);
  p[1] = static_cast<uint8_t>(len >> 8);
  p[2] = static_cast<uint8_t>(code);
  p[3] = static_cast<uint8_t>(code >> 8);
  const uint64_t s = stamp(t);
  for (int i = 0; i < 8; ++i) p[4 + i] = static_cast<uint8_t>(s >> (8 * i));
  std::copy(payload.begin(), payload.end(), p.begin() + 12);
  if (logq_.size() >= log_queue_max) {
    logq_.pop_front();
    ++logs_dropped_;
  }
  logq_.push_back(std::move(p));
}

// Each kind saves up credit with time and queues a packet for each whole one: 5 a second at steps
// of 0.1 s and scale 1 gives one every second step. Unlike in step_frames(), waiting for an answer
// counts as traffic here.
void handset::step_logs(double t, double dt) {
  const bool analog = rf_ == rf_mode::analog;
  const bool traffic = state_ >= pstate::voice_init && state_ <= pstate::release;
  for (size_t k = 0; k < sizeof log_kinds / sizeof log_kinds[0]; ++k) {
    const log_kind& kind = log_kinds[k];
    double& credit = log_credit_[kind.bit];
    const bool on = (log_mask_ >> kind.bit) & 1;
    const bool now = kind.cond == when::analog ? analog
                     : kind.cond == when::cdma ? !analog
                     : kind.cond == when::idle ? !analog && state_ == pstate::idle
                                               : !analog && traffic;
    if (!on || !now || offline_) {
      // Time spent switched off earns nothing, so no burst follows when the kind is switched on
      // again.
      credit = 0;
      continue;
    }
    credit += dt * kind.per_s * cfg_.log_scale;
    while (credit >= 1.0) {
      credit -= 1.0;
      if (kind.bit == 15) {
        // One credit queues a packet for each entry searched() returns, so there can be several at
        // once.
        for (size_t i : radio_.searched()) queue_log(15, radio_.searcher_payload(i), t);
      } else if (kind.bit == 11) {
        const finger_state f = radio_.fingers();
        bytes v(15, 0);
        for (int i = 0; i < 3; ++i) {
          // Three fingers: PN values in bytes 0 to 5, positions in 6 to 11, energies in 12 to 14.
          v[2 * i] = static_cast<uint8_t>(f.pn[i]);
          v[2 * i + 1] = static_cast<uint8_t>(f.pn[i] >> 8);
          v[6 + 2 * i] = static_cast<uint8_t>(f.pos[i]);
          v[7 + 2 * i] = static_cast<uint8_t>(f.pos[i] >> 8);
          v[12 + i] = f.energy[i];
        }
        queue_log(11, v, t);
      } else {
        bytes v(kind.payload);
        for (auto& b : v) b = static_cast<uint8_t>(rng_.next());
        queue_log(kind.bit, v, t);
      }
    }
  }
}

// A time earlier than the last one is ignored. After a gap of 100 s the counters and logs get 5 s
// and the rest is dropped, though the clock does move to t. The call goes first, so that radio,
// frames and logs all see the new state.
void handset::advance(double t) {
  if (t < last_advance_) return;
  const double dt = std::min(t - last_advance_, max_step_s);
  last_advance_ = t;
  now_ = t;
  step_call(t);
  const bool traffic = state_ >= pstate::voice_init && state_ <= pstate::release;
  radio_.advance(t, traffic && rf_ != rf_mode::analog);
  step_frames(dt);
  msgs_.advance(t, stamp(t));
  step_logs(t, dt);
}

void handset::ans_log(bytes& r) {
  if (logq_.empty()) {
    r = {cmd::log_get, 0, 0, 0};
    return;
  }
  bytes p = std::move(logq_.front());
  logq_.pop_front();
  r.assign(4, 0);
  r[0] = cmd::log_get;
  // Read after the pop, so 1 means that more packets are waiting behind this one.
  r[1] = logq_.empty() ? 0 : 1;
  r[2] = static_cast<uint8_t>(p.size());
  r[3] = static_cast<uint8_t>(p.size() >> 8);
  r.insert(r.end(), p.begin(), p.end());
  if (!cfg_.sent_log.empty() && !sent_log_)
    sent_log_.reset(std::fopen(cfg_.sent_log.c_str(), "ab"));
  // If the file could not be opened the answer still goes out, and the next packet tries to open
  // it again.
  if (sent_log_) {
    // Flushed at once: a test compares it with a capture while kv-sim runs.
    std::fwrite(p.data(), 1, p.size(), sent_log_.get());
    std::fflush(sent_log_.get());
  }
}

}  // namespace kvsim
