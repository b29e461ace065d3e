/*
 * Fills the table for LOGMASK and LOGGING with the real actions, and formats the
 * unavailable-command warning in a 64-byte buffer that cuts longer text.
 */
#include "script/act_ext.h"

#include <cstdio>

#include "log/kvlogint.h"
#include "script/kvscript.h"

void act_not_available(const char* command) {
  char text[64];
  snprintf(text, sizeof text, "%s is not available yet", command);
  warning(text, nullptr);
}

act_ext_ops act_ext = {act_logmask, act_logging};
