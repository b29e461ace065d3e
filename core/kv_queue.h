// Counted FIFO queues of records that carry their own link (by convention at
// their start), so queuing never allocates. Every change runs with interrupts
// disabled: q_put and q_get may be called from tasks and interrupt level.
#pragma once

#include <cstdint>

struct q_type;

struct q_link_type {
  q_link_type* next = nullptr;  // in the last element, the queue head
  q_link_type* prev = nullptr;  // in the first element, the queue head
  void* self = nullptr;         // the record holding this link
  q_type* q = nullptr;          // the queue holding the record; null when not queued
};

struct q_type {
  q_link_type link;  // next = first element, prev = last; the head itself when empty
  uint16_t cnt = 0;
};

void q_init(q_type* q);
q_link_type* q_link(void* item, q_link_type* link);
void q_put(q_type* q, q_link_type* link);
void* q_get(q_type* q);
void* q_check(q_type* q);
// The link after link, or null at the end. The caller keeps the queue still.
q_link_type* q_next(q_type* q, q_link_type* link);
void q_insert(q_link_type* item, q_link_type* before);
void q_delete(q_link_type* link);
uint16_t q_cnt(const q_type* q);
