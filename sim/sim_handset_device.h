// The handset on a port: the link framing of the configured link, the
// multi-drop address, fault injection and a scenario around a `handset`.
#pragma once

#include <memory>
#include <string>

#include "sim/sim_device.h"
#include "sim/sim_faults.h"
#include "sim/sim_handset.h"
#include "sim/sim_record.h"
#include "sim/sim_scenario.h"
#include "sim/sim_wire.h"

namespace kvsim {

struct handset_device_config {
  handset_config hs;
  link_kind link = link_kind::async;
  wire_address addr;  // addr.present is forced on for KVC
  fault_config faults;
  scenario scen;
  sim_record_ptr record;  // --record: what was received and sent, and when
};

struct device_counts {
  uint32_t frames = 0;      // good requests for this handset
  uint32_t bad_frames = 0;  // requests whose check failed
  uint32_t not_for_us = 0;  // requests for another address
  uint32_t noise = 0;       // one or two bytes between flags
  uint32_t too_long = 0;
  uint32_t sent = 0;  // responses put on the line
};

class handset_device : public sim_device {
 public:
  explicit handset_device(const handset_device_config& cfg);
  void on_input(const uint8_t* p, size_t n, double t, sim_output& out) override;
  void on_time(double t, sim_output& out) override;
  bool take_hangup() override;
  std::string counts_text() const override;
  void on_stop() override { hs_.save_nv(); }

  const device_counts& counts() const { return counts_; }
  const fault_injector& faults() const { return faults_; }
  handset& hs() { return hs_; }

 private:
  void on_frame(const std::vector<uint8_t>& body, double t, sim_output& out);
  void apply(const scenario_event& e, double t);
  double late_s() const;

  handset_device_config cfg_;
  handset hs_;
  wire_decoder dec_;
  fault_injector faults_;
  scenario_player player_;
  device_counts counts_;
  double last_in_ = -1;
  bool hangup_ = false;
  std::vector<uint8_t> rsp_;
};

}  // namespace kvsim
