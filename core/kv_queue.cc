/*
 * Keeps each queue as a ring of links closed by the queue's own head, so putting, inserting and
 * deleting only rewire the two neighbours and need no special case for an empty queue or its ends.
 */
#include "core/kv_queue.h"

#include "core/vek.h"

void q_init(q_type* q) {
  q->link.next = q->link.prev = &q->link;
  // The head's null self is what q_get and q_check return for an empty queue, because its next
  // leads back to the head.
  q->link.self = nullptr;
  q->link.q = nullptr;
  q->cnt = 0;
}

q_link_type* q_link(void* item, q_link_type* link) {
  link->next = link->prev = nullptr;
  link->q = nullptr;
  link->self = item;
  return link;
}

void q_put(q_type* q, q_link_type* link) {
  link->next = &q->link;
  link->q = q;
  // The fields set so far do not depend on the queue's state; the old tail does, so it is read and
  // replaced under one lock.
  IntLock lock;
  link->prev = q->link.prev;
  q->link.prev->next = link;
  q->link.prev = link;
  ++q->cnt;
}

void* q_get(q_type* q) {
  IntLock lock;
  q_link_type* first = q->link.next;
  if (q->cnt != 0) {
    q->link.next = first->next;
    first->next->prev = &q->link;
    --q->cnt;
    first->q = nullptr;
  }
  return first->self;
}

void* q_check(q_type* q) {
  IntLock lock;
  return q->link.next->self;
}

q_link_type* q_next(q_type* q, q_link_type* link) {
  return link->next == &q->link ? nullptr : link->next;
}

void q_insert(q_link_type* item, q_link_type* before) {
  IntLock lock;
  item->next = before;
  item->prev = before->prev;
  before->prev->next = item;
  before->prev = item;
  // In front of the head itself means at the tail; the head's own q field is 0,
  // and the head is the first member of its queue.
  item->q = before->q != nullptr ? before->q : reinterpret_cast<q_type*>(before);
  ++item->q->cnt;
}

void q_delete(q_link_type* link) {
  IntLock lock;
  link->prev->next = link->next;
  link->next->prev = link->prev;
  --link->q->cnt;
}

uint16_t q_cnt(const q_type* q) { return q->cnt; }
