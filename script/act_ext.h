// The actions of the commands whose modules are wired in at start-up (handset
// control, analog tests, error log, DIP switches, parameters, log masks).
// Each entry starts as a stand-in that shows one warning line saying the
// command is not available yet; the start-up code replaces the entries with
// the real actions as their modules exist. NV_READ and NV_WRITE start as the
// real ones (act_nv.h).
#pragma once

#include <cstdint>

struct q_type;

struct act_ext_ops {
  void (*nv_read)(int item, uint32_t number);
  void (*nv_write)(int item, q_type* args);
  void (*mode)(uint32_t mode);
  void (*key)(uint32_t code, uint32_t hold);
  void (*key_lock)(uint32_t lock);
  void (*dial)(const char* digits, uint32_t option);
  void (*dial_end)();
  void (*ser_reset)();
  void (*ser_report)();
  void (*dipsw)(uint32_t value);
  void (*carrier)(const char* text);
  void (*loadsynth)(uint32_t channel);
  void (*setattn)(uint32_t value);
  void (*rxmute)(const char* text);
  void (*txmute)(const char* text);
  void (*st)(const char* text);
  void (*saton)(uint32_t value);
  void (*satoff)();
  void (*dtmf)(const char* text);
  void (*comp)(const char* text);
  void (*rssi)();
  void (*rcvs1)();
  void (*wsts)();
  void (*cdata)(const uint32_t bytes[6]);
  void (*terminate)();
  void (*err_get)();
  void (*err_clr)(uint32_t index);
  void (*pcm_lb)(const char* text);
  void (*pkt_lb)(const char* text);
  void (*parm_get)(uint32_t group);
  void (*parm_set)(uint32_t id, uint32_t value);
  void (*multi_addr)(uint32_t address);
  void (*multi_addr_get)();
  void (*multi_addr_srch)();
  void (*get_screen)();
  void (*seq_nums)();
  void (*sleep)(const char* text);
  void (*logmask)(uint32_t mask);
  void (*logging)(const char* text);
  void (*timestamp)();
  void (*spc)(const char* digits);
  void (*phone_state)();
  void (*pilot_sets)();
  void (*to_data_mode)();
};

extern act_ext_ops act_ext;

// Shows "<command> is not available yet" for the command named.
void act_not_available(const char* command);
