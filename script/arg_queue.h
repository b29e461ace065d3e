// The argument elements of a command line's argument block ("{ 1, "x" }"),
// collected in the order written for the command's action (NV_WRITE).
//
// Forty elements, held by two first-in first-out queues (core/kv_queue.h):
// argfree_q has the free ones, arg_q the arguments of the current line. The
// end of every line returns them all to argfree_q. Used by the main task only.
#pragma once

#include <cstdint>

#include "core/kv_queue.h"

inline constexpr int kArgCount = 40;

struct arg_type {
  q_link_type link;  // first: the queues link these records
  uint16_t kind;     // kTokNumber or kTokString
  int32_t value;     // the number, or the index in pbuf of the string's text
};

extern q_type argfree_q;
extern q_type arg_q;

// Builds the forty elements and puts them all in argfree_q.
void arg_init();
// The i-th element of q from its head, without taking it; nullptr past the end.
arg_type* arg_at(q_type* q, int i);
// Text of a string argument (valid until the next line is read).
const char* arg_text(const arg_type* a);

// Appends one argument to arg_q (warns and drops it when no element is free
// or the kind is neither a number nor a string).
void queue_argument(uint16_t kind, int32_t value);
// Moves every element of q back to argfree_q.
void arg_cleanup(q_type* q);
