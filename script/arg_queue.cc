/*
 * Holds a command line's arguments in a fixed pool of elements that move between a free queue and
 * the current line's queue. arg_init must run first; queue_argument then takes a free element and
 * appends it, arg_at looks without taking, and arg_cleanup gives the elements back.
 */
#include "script/arg_queue.h"

#include "script/kvscript.h"
#include "script/parse.h"
#include "script/parse_tables.h"

q_type argfree_q;
q_type arg_q;

namespace {

arg_type arg_elements[kArgCount];

}  // namespace

void arg_init() {
  q_init(&argfree_q);
  q_init(&arg_q);
  for (auto& a : arg_elements) {
    a.kind = 0;
    a.value = 0;
    q_put(&argfree_q, q_link(&a, &a.link));
  }
}

arg_type* arg_at(q_type* q, int i) {
  if (i < 0 || i >= q_cnt(q)) return nullptr;
  q_link_type* l = q->link.next;
  for (; i > 0 && l != nullptr; --i) l = q_next(q, l);
  return l != nullptr ? static_cast<arg_type*>(l->self) : nullptr;
}

const char* arg_text(const arg_type* a) { return a->kind == kTokString ? lex_text(a->value) : ""; }

void queue_argument(uint16_t kind, int32_t value) {
  auto* a = static_cast<arg_type*>(q_get(&argfree_q));
  if (a == nullptr) {
    warning("Out of argument queue elements", nullptr);
    return;
  }
  if (kind != kTokNumber && kind != kTokString) {
    warning("Unrecognized argument type", nullptr);
    // Returned at once, or each refused kind would shrink the pool by one.
    q_put(&argfree_q, &a->link);
    return;
  }
  a->kind = kind;
  a->value = value;
  q_put(&arg_q, &a->link);
}

void arg_cleanup(q_type* q) {
  while (auto* a = static_cast<arg_type*>(q_get(q))) q_put(&argfree_q, &a->link);
}
