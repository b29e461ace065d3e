// Helpers the link drivers share around an exchange on the handset port's
// rings (the framed send and take are async_tx and async_rx).
#pragma once

#include <cstdint>

// Empties both rings of the handset port.
void link_flush_rings();
// Ready for a new exchange: stale received bytes and the given signals of the
// com task dropped in one locked step, so that a frame completed meanwhile
// cannot keep its bytes and lose its signal.
void link_arm_receive(uint16_t sigs);
