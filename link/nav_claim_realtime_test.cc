// The position port on the real executive and interrupt-level thread, where
// its tty is claimed on a thread of its own: a claim made void by a close
// opens nothing (not the device it was for), the next one opens the port
// once, and bytes pass both ways.
// Runs in a fresh process of its own (vek_init never returns).
#include <gtest/gtest.h>

#include <cstdio>

#include "core/settings.h"
#include "link/ser_com.h"
#include "link/test_peer.h"
#include "platform/exit.h"
#include "platform/serial_port.h"

namespace {

using test_peer::Bytes;
using test_peer::within_deadline;

test_peer::PtyPeer* g_peer = nullptr;
test_peer::PtyPeer* g_old = nullptr;  // named before, closed while being claimed
TCB_TYP g_task;

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  platform_exit(1);
}

void scenario(uint32_t) {
  timer_init();
  nav_port = g_old->path();
  etak_com_init(4800);
  com_kill();  // before its claim is done, most likely (if not, it was open and is closed)
  if (serial_get_state(serial_unit::nav) != serial_state::closed) fail("not closed");
  const uint32_t opens = serial_open_count(serial_unit::nav);
  nav_port = g_peer->path();
  etak_com_init(4800);
  if (!within_deadline([] { return serial_get_state(serial_unit::nav) == serial_state::open; }))
    fail("the port did not open");
  g_peer->send({'>', 'R', 'P', 'V', '<'});
  uint16_t count = 0;
  if (!within_deadline([&count] {
        com_rxchk(&count);
        return count == 4;  // the end byte wakes the task and is not kept
      }))
    fail("the unit's bytes did not arrive");
  Bytes got;
  for (uint16_t c = com_getch(); c != 0xFFFF; c = com_getch())
    got.push_back(static_cast<uint8_t>(c));
  if (got != Bytes{'>', 'R', 'P', 'V'}) fail("other bytes arrived");
  for (uint8_t b : Bytes{'>', 'Q', 'P', 'V', '<'}) com_putch(b);
  Bytes poll;
  if (!g_peer->read_until('<', &poll, 2000) || poll != Bytes{'>', 'Q', 'P', 'V'})
    fail("the poll did not reach the unit");
  // The void claim has reported by now, or is refused when it does.
  if (serial_open_count(serial_unit::nav) != opens + 1) {
    std::fprintf(stderr, "opened %u times\n", serial_open_count(serial_unit::nav) - opens);
    fail("opened more than once");
  }
  std::fprintf(stderr, "claimed and open\n");
  platform_exit(0);
}

void run_scenario() {
  test_peer::PtyPeer peer, old;
  if (!peer.plug() || !old.plug()) std::abort();
  g_peer = &peer;
  g_old = &old;
  platform_on_exit([] {  // the process ends in platform_exit
    g_peer->remove_files();
    g_old->remove_files();
  });
  is_gps = 1;  // TAIP: '<' ends a report
  vek_init(nullptr, 0, &g_task, nullptr, 0, 100, scenario, 0);
}

TEST(NavClaimRealtime, ClaimedOnItsOwnThreadAndOpenedOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_scenario(), ::testing::ExitedWithCode(0), "claimed and open");
}

}  // namespace
