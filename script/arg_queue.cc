#include "script/arg_queue.h"

#include "script/kvscript.h"
#include "script/parse.h"
#include "script/parse_tables.h"

arg_queue argfree_q;
arg_queue arg_q;

namespace {

arg_type arg_elements[kArgCount];

}  // namespace

void arg_init() {
  argfree_q = {};
  arg_q = {};
  for (auto& a : arg_elements) {
    a = {};
    arg_put(&argfree_q, &a);
  }
}

bool arg_put(arg_queue* q, arg_type* item) {
  if (q->cnt >= kArgCount) return false;
  q->items[(q->head + q->cnt) % kArgCount] = item;
  ++q->cnt;
  return true;
}

arg_type* arg_get(arg_queue* q) {
  if (q->cnt == 0) return nullptr;
  arg_type* a = q->items[q->head];
  q->head = static_cast<uint8_t>((q->head + 1) % kArgCount);
  --q->cnt;
  return a;
}

arg_type* arg_at(const arg_queue* q, int i) {
  if (i < 0 || i >= q->cnt) return nullptr;
  return q->items[(q->head + i) % kArgCount];
}

const char* arg_text(const arg_type* a) { return a->kind == kTokString ? lex_text(a->value) : ""; }

void queue_argument(uint16_t kind, int32_t value) {
  arg_type* a = arg_get(&argfree_q);
  if (a == nullptr) {
    warning("Out of argument queue elements", nullptr);
    return;
  }
  if (kind != kTokNumber && kind != kTokString) {
    warning("Unrecognized argument type", nullptr);
    arg_put(&argfree_q, a);
    return;
  }
  a->kind = kind;
  a->value = value;
  arg_put(&arg_q, a);
}

void arg_cleanup(arg_queue* q) {
  while (arg_type* a = arg_get(q)) arg_put(&argfree_q, a);
}
