// The actions of the commands whose module is not in the program yet (log
// capture: LOGMASK and LOGGING). Each entry starts as a stand-in that shows
// one warning line saying the command is not available yet; the module
// puts its actions here when it is built in. Every other command calls its
// action directly.
#pragma once

#include <cstdint>

struct act_ext_ops {
  void (*logmask)(uint32_t mask);
  void (*logging)(const char* text);
};

extern act_ext_ops act_ext;

// Shows "<command> is not available yet" for the command named.
void act_not_available(const char* command);
