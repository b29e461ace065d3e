/*
 * Puts the handset at the end of a line: bytes are decoded into frames, the handset answers them,
 * and faults are applied before the answer is encoded and sent. on_input() feeds the decoder and
 * passes each complete frame to on_frame(), where the order of the fault decisions settles which
 * of them a request can still meet. on_time() applies due scenario events and then lets the
 * handset's time pass. A hangup is only noted in a flag, which stops further input until
 * take_hangup() collects it.
 */
#include "sim/sim_handset_device.h"

#include <cstdlib>
#include <sstream>

#include "sim/sim_runner.h"

namespace kvsim {
namespace {

// A monosync frame is sent in one piece; a pause this long ends a partial one.
constexpr double mono_gap_s = 0.05;

// Error codes a fault may answer with.
constexpr uint8_t fault_codes[] = {cmd::bad_cmd, cmd::bad_parm, cmd::bad_len, cmd::bad_dev,
                                   cmd::bad_voc, cmd::bad_mode, cmd::bad_spc};

// The link overrides the configured address: KVC has one, async and mono have none, and SDLC keeps
// the setting.
wire_address effective_address(const handset_device_config& cfg) {
  wire_address a = cfg.addr;
  if (cfg.link == link_kind::kvc) a.present = true;
  if (cfg.link == link_kind::async || cfg.link == link_kind::mono) a.present = false;
  return a;
}

// The names must stand in the order of the enum, as the index becomes the kind. An unknown name
// leaves k unchanged.
bool parse_fault_kind(const std::string& name, fault_kind& k) {
  for (size_t i = 0; i < fault_kinds; ++i) {
    const auto kind = static_cast<fault_kind>(i);
    static constexpr const char* option_names[fault_kinds] = {
        "drop", "fcs", "late", "error", "garbage", "silence", "hangup", "short"};
    if (name == option_names[i]) {
      k = kind;
      return true;
    }
  }
  return false;
}

}  // namespace

handset_device::handset_device(const handset_device_config& cfg)
    : cfg_(cfg),
      hs_(cfg.hs),
      dec_(cfg.link, effective_address(cfg)),
      faults_(cfg.faults, cfg.hs.seed),
      player_(cfg.scen) {}

double handset_device::late_s() const {
  if (faults_.config().late_s >= 0) return faults_.config().late_s;
  // Just past the console's timeout on each link.
  switch (cfg_.link) {
    case link_kind::async:
      return 3.5;
    case link_kind::sdlc:
      return 0.4;
    case link_kind::mono:
      return 1.5;
    case link_kind::kvc:
      return 4.0;
  }
  return 3.5;
}

void handset_device::on_input(const uint8_t* p, size_t n, double t, sim_output& out) {
  // A stale partial frame would otherwise swallow the start of the next one: bytes at 1.00 and
  // 1.06 s are 60 ms apart, so the decoder starts afresh.
  if (cfg_.link == link_kind::mono && last_in_ >= 0 && t - last_in_ > mono_gap_s) dec_.reset();
  last_in_ = t;
  // Once the line is to hang up, the bytes behind the request that did it
  // are lost with it.
  for (size_t i = 0; i < n && !hangup_; ++i) {
    switch (dec_.feed(p[i])) {
      case wire_event::frame:
        on_frame(dec_.body(), t, out);
        break;
      case wire_event::bad_check:
        ++counts_.bad_frames;
        break;
      case wire_event::not_for_us:
        ++counts_.not_for_us;
        break;
      case wire_event::noise:
        ++counts_.noise;
        break;
      case wire_event::too_long:
        ++counts_.too_long;
        break;
      case wire_event::none:
        break;
    }
  }
}

void handset_device::on_frame(const std::vector<uint8_t>& body, double t, sim_output& out) {
  ++counts_.frames;
  sim_record* rec = cfg_.record.get();
  if (rec) rec->add_hex(t, "req", body.empty() ? 0 : body[0]);
  // Faults that take the whole line come first.
  if (faults_.hit(fault_kind::silence, t)) hs_.silence_until(t + faults_.config().silence_s);
  if (faults_.hit(fault_kind::hangup, t)) {
    hangup_ = true;
    if (rec) rec->add(t, "hangup");
    return;
  }
  // The faults below are drawn only for requests the handset answers, so their rates are per
  // answer, not per request.
  if (!hs_.answer(body.data(), body.size(), t, rsp_)) return;
  // The handset has already carried out the request and, with sequence numbers on, kept its
  // response, so a retry gets the stored answer and the action is not done twice.
  if (faults_.hit(fault_kind::drop, t)) {
    if (rec) rec->add(t, "drop");
    return;
  }
  // Only the bytes sent are replaced; the handset keeps its real response and its own counts of
  // rejected requests do not change.
  if (faults_.hit(fault_kind::error, t)) {
    const uint8_t code = fault_codes[faults_.garbage_rng().below(sizeof fault_codes)];
    rsp_.assign(1, code);
    rsp_.insert(rsp_.end(), body.begin(),
                body.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(body.size(), 32)));
  }
  const bool bad = faults_.hit(fault_kind::fcs, t);
  const double at = faults_.hit(fault_kind::late, t) ? t + late_s() : t;
  std::vector<uint8_t> wire;
  wire_encode(cfg_.link, rsp_.data(), rsp_.size(), wire, bad);
  out.send(wire, at);
  if (rec) rec->add(t, bad ? "bad" : "answer", static_cast<long>(wire.size()));
  ++counts_.sent;
  if (faults_.hit(fault_kind::garbage, t)) {
    // Line noise after the frame: no flag or sync inside, a flag after it so
    // that it stays between frames.
    std::vector<uint8_t> g;
    for (uint16_t i = 0; i < faults_.config().garbage_bytes; ++i) {
      uint8_t b = static_cast<uint8_t>(faults_.garbage_rng().next());
      if (b == wire_flag || b == wire_escape || b == mono_sync) b = 0x55;
      g.push_back(b);
    }
    // The closing flag comes on top of garbage_bytes: a setting of 5 puts six bytes on the line.
    if (cfg_.link != link_kind::mono) g.push_back(wire_flag);
    out.send(g, at);
    if (rec) rec->add_bytes(t, "garbage", g.data(), g.size());
  }
}

void handset_device::on_time(double t, sim_output&) {
  while (const scenario_event* e = player_.next(t)) apply(*e, t);
  // Events go first, so a change due by t is in place when the handset catches up to t.
  hs_.advance(t);
}

bool handset_device::take_hangup() {
  const bool h = hangup_;
  hangup_ = false;
  return h;
}

void handset_device::apply(const scenario_event& e, double t) {
  const auto& w = e.words;
  // A missing word gives the default, and text that is no number gives 0. Words read directly as
  // w[1] or w[2] have no such default and must be present.
  auto num = [&](size_t i, double dflt = 0) {
    return i < w.size() ? std::strtod(w[i].c_str(), nullptr) : dflt;
  };
  const std::string& c = w[0];
  if (c == "esn" || c == "number") {
    // Starts from the identity as last changed and stores the result back, so a number set after
    // an ESN keeps that ESN.
    nv_identity id = cfg_.hs.identity;
    if (c == "esn") {
      id.esn = static_cast<uint32_t>(std::strtoul(w[1].c_str(), nullptr, 16));
    } else {
      const size_t k = w[1] == "1" ? 1 : 0;
      uint32_t m1 = 0;
      uint16_t m2 = 0;
      if (min_from_digits(w[2], m1, m2)) id.min1[k] = m1, id.min2[k] = m2;
    }
    cfg_.hs.identity = id;
    hs_.set_identity(id);
  } else if (c == "rf") {
    hs_.set_rf(w[1] == "analog" ? rf_mode::analog : rf_mode::cdma);
  } else if (c == "pilot") {
    hs_.radio().set_pilot(static_cast<uint16_t>(num(1)), num(2), 0, num(3, -1));
  } else if (c == "ramp") {
    hs_.radio().set_pilot(static_cast<uint16_t>(num(1)), num(2), num(3), -1);
  } else if (c == "drop-pilot") {
    hs_.radio().remove_pilot(static_cast<uint16_t>(num(1)));
  } else if (c == "dial") {
    hs_.originate(w[1], static_cast<uint16_t>(num(2, 1)));
  } else if (c == "page") {
    hs_.incoming_call();
  } else if (c == "answer") {
    hs_.answer_call();
  } else if (c == "end") {
    hs_.end_call();
  } else if (c == "messages") {
    hs_.msgs().burst(static_cast<int>(num(1)), static_cast<uint8_t>(num(2, 255)), hs_.stamp(t));
  } else if (c == "clear-messages") {
    hs_.msgs().raise_clear(hs_.stamp(t));
  } else if (c == "message-rate") {
    hs_.msgs().set_rate(num(1));
  } else if (c == "log-scale") {
    hs_.set_log_scale(num(1, 1));
  } else if (c == "fault") {
    fault_kind k{};
    // An unknown kind is ignored, and a bad trigger text leaves the fault's old trigger in force.
    if (parse_fault_kind(w[1], k)) faults_.add(k, w[2]);
  } else if (c == "silence") {
    // A silence already running longer is not cut short.
    hs_.silence_until(t + num(1));
  } else if (c == "hangup") {
    hangup_ = true;
  }
}

std::string handset_device::counts_text() const {
  const handset_counts& h = hs_.counts();
  std::ostringstream s;
  // Names and values alternate, parted by spaces, so a name must not contain one. Here answered
  // means frames put on the line, so dropped answers are left out, unlike in the handset's own
  // count.
  s << "received " << counts_.frames << " answered " << counts_.sent << " bad_frames "
    << counts_.bad_frames << " not_for_us " << counts_.not_for_us << " noise " << counts_.noise
    << " too_long " << counts_.too_long << " silent " << h.silent << " repeats " << h.repeats
    << " rejected " << h.rejected << " refused " << h.refused << " logs_dropped "
    << hs_.logs_dropped();
  for (size_t i = 0; i < fault_kinds; ++i)
    s << " injected_" << fault_name(static_cast<fault_kind>(i)) << " "
      << faults_.count(static_cast<fault_kind>(i));
  return s.str();
}

}  // namespace kvsim
