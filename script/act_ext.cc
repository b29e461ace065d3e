#include "script/act_ext.h"

#include <cstdio>

#include "script/kvscript.h"

void act_not_available(const char* command) {
  char text[64];
  snprintf(text, sizeof text, "%s is not available yet", command);
  warning(text, nullptr);
}

namespace {

void na_logmask(uint32_t) { act_not_available("LOGMASK"); }
void na_logging(const char*) { act_not_available("LOGGING"); }

}  // namespace

act_ext_ops act_ext = {na_logmask, na_logging};
