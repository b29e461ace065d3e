/*
 * Compares the whole word, so null, empty or longer text gives -1.
 */
#include "script/ctl_link.h"

#include <strings.h>

int ctl_on_off(const char* text) {
  if (text == nullptr) return -1;
  if (strcasecmp(text, "ON") == 0) return 1;
  if (strcasecmp(text, "OFF") == 0) return 0;
  return -1;
}
