// Helpers the link drivers share: a stuffed, checked frame out of and into the
// handset port's rings (the asynchronous framing, which the SDLC and KVC
// emulations use too).
#pragma once

#include <cstddef>
#include <cstdint>

// Queues the frame of n bytes at p on the handset port in one block.
void link_frame_send(const uint8_t* p, size_t n);
// Takes the frame now held in the receive ring, unescaped into out (at most
// cap bytes, check bytes included). Returns its length; *good tells whether
// its check passed.
size_t link_frame_take(uint8_t* out, size_t cap, bool* good);
// Empties both rings of the handset port.
void link_flush_rings();
// Ready for a new exchange: stale received bytes and signals dropped.
void link_arm_receive(uint16_t sigs);
