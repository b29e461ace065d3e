/*
 * Carries key codes from the terminal's input to the task that reads them, through a ring with one
 * writer and one reader. kbd_init hands kbd_put_key to the input layer; it stores the bytes,
 * advances head and signals the wake task, while kbd_get takes bytes and advances tail. Equal
 * indexes mean empty, so one slot always stays unused. Each index is published only after the
 * bytes have been written or read.
 */
#include "screen/kv_kbd.h"

#include <atomic>

#include "platform/term_input.h"
#include "platform/term_screen.h"
#include "screen/kv_disp.h"

namespace {

// The interrupt level writes only head, the task only tail.
uint8_t ring[kKbdQueueBytes];
std::atomic<uint16_t> head{0};
std::atomic<uint16_t> tail{0};
std::atomic<uint32_t> dropped{0};
std::atomic<TCB_TYP*> wake_task{nullptr};
std::atomic<uint16_t> wake_sigs{0};

int free_bytes() {
  // Adding the size keeps the difference positive after head wraps: head 2 and tail 8190 give 4
  // used.
  const int used = (head.load() - tail.load() + kKbdQueueBytes) % kKbdQueueBytes;
  return kKbdQueueBytes - 1 - used;
}

// Both bytes of an extended key become visible together.
void put_bytes(const uint8_t* b, int n) {
  uint16_t h = head.load(std::memory_order_relaxed);
  for (int i = 0; i < n; ++i) {
    ring[h] = b[i];
    h = static_cast<uint16_t>((h + 1) % kKbdQueueBytes);
  }
  head.store(h, std::memory_order_release);
}

}  // namespace

void kbd_put_key(uint16_t code) {
  if (code == 0) return;
  if (code < 256) {
    const uint8_t b[1] = {static_cast<uint8_t>(code)};
    if (free_bytes() < 1) {
      dropped.fetch_add(1);
      return;
    }
    put_bytes(b, 1);
  } else {
    const uint8_t b[2] = {0, static_cast<uint8_t>(code - 256)};
    if (free_bytes() < 2) {
      dropped.fetch_add(1);
      return;
    }
    put_bytes(b, 2);
  }
  if (TCB_TYP* t = wake_task.load()) vek_set_sigs(t, wake_sigs.load());
}

int kbd_hit() { return head.load(std::memory_order_acquire) != tail.load() ? 1 : 0; }

uint8_t kbd_get() {
  const uint16_t t = tail.load(std::memory_order_relaxed);
  if (head.load(std::memory_order_acquire) == t) return 0xFF;
  const uint8_t b = ring[t];
  tail.store(static_cast<uint16_t>((t + 1) % kKbdQueueBytes), std::memory_order_release);
  return b;
}

uint32_t kbd_dropped() { return dropped.load(); }

void kbd_flush() {
  while (kbd_hit()) kbd_get();
}

void kbd_set_wake(TCB_TYP* task, uint16_t sigs) {
  // The signals are stored first, so a key that finds the new task also finds its signals.
  wake_sigs = sigs;
  wake_task = task;
}

void kbd_init() {
  if (term_screen_open()) term_input_start(kbd_put_key);
}

void kbd_kill() {
  term_input_stop();
  term_screen_close(reinterpret_cast<const uint8_t*>(VIDEO));
}
