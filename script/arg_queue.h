// The argument elements of a command line's argument block ("{ 1, "x" }"),
// collected in the order written for the command's action (NV_WRITE).
//
// Forty elements, held by two first-in first-out queues: argfree_q has the
// free ones, arg_q the arguments of the current line. The end of every line
// returns them all to argfree_q. Used by the main task only.
#pragma once

#include <cstdint>

inline constexpr int kArgCount = 40;

struct arg_type {
  uint16_t kind;   // kTokNumber or kTokString
  int32_t value;   // the number, or the index in pbuf of the string's text
};

struct arg_queue {
  arg_type* items[kArgCount];
  uint8_t head;
  uint8_t cnt;
};

extern arg_queue argfree_q;
extern arg_queue arg_q;

// Builds the forty elements and puts them all in argfree_q.
void arg_init();
// Appends at the tail; false when the queue is full.
bool arg_put(arg_queue* q, arg_type* item);
// Takes from the head; nullptr when empty.
arg_type* arg_get(arg_queue* q);
// The i-th element from the head, without taking it; nullptr past the end.
arg_type* arg_at(const arg_queue* q, int i);
inline int arg_cnt(const arg_queue* q) { return q->cnt; }
// Text of a string argument (valid until the next line is read).
const char* arg_text(const arg_type* a);

// Appends one argument to arg_q (warns and drops it when no element is free
// or the kind is neither a number nor a string).
void queue_argument(uint16_t kind, int32_t value);
// Moves every element of q back to argfree_q.
void arg_cleanup(arg_queue* q);
