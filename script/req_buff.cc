#include "script/act_all.h"

// FIXME: the com task's exchange lands with the link; until then every
// request times out.
uint16_t link_exchange(uint8_t*, uint8_t*, uint16_t, uint16_t) { return 5; }
