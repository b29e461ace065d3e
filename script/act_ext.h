// The actions of LOGMASK and LOGGING, the log capture's (log/kvlogint.h). A
// module that is not in the program puts here a stand-in that shows one
// warning line saying the command is not available yet (act_not_available).
// Every other command calls its action directly.
#pragma once

#include <cstdint>

struct act_ext_ops {
  void (*logmask)(uint32_t mask);
  void (*logging)(const char* text);
};

extern act_ext_ops act_ext;

// Shows "<command> is not available yet" for the command named.
void act_not_available(const char* command);
