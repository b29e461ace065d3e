// The position port end to end on a pty: the unit's end byte wakes the
// position task and the message waits in the ring.
#include "link/ser_com.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/vek_test.h"
#include "link/test_peer.h"
#include "platform/serial_port.h"

namespace {

using test_peer::Bytes;

TCB_TYP g_nav;
int g_wakes = 0;
Bytes g_msg;

void nav_body(uint32_t) {
  etak_com_init(4800);
  for (;;) {
    vek_wait(kSigNavEnd);
    vek_clr_sigs(&g_nav, kSigNavEnd);
    ++g_wakes;
    g_msg.clear();
    for (uint16_t c = com_getch(); c != 0xFFFF; c = com_getch())
      g_msg.push_back(static_cast<uint8_t>(c));
    // Answer each message with a poll, as the position task does.
    for (uint8_t b : Bytes{'>', 'Q', 'P', 'V', '<'}) com_putch(b);
  }
}

TEST(PositionPort, EndByteOfTheUnitWakesThePositionTask) {
  struct Case {
    uint8_t gps;
    Bytes wire;
    int wakes;
    Bytes msg;
  };
  const Case cases[] = {
      {1, {'>', 'R', 'P', 'V', '1', '<'}, 1, {'>', 'R', 'P', 'V', '1'}},
      {1, {'A', '\n', 'B'}, 0, {}},
      {0, {'4', '2', '\r', '\n'}, 1, {'4', '2', '\r'}},
      {0, {'<', '\n'}, 1, {'<'}},
  };
  for (const Case& c : cases) {
    test_peer::PtyPeer peer;
    ASSERT_TRUE(peer.plug());
    nav_port = peer.path();
    is_gps = c.gps;
    g_wakes = 0;
    g_msg.clear();
    ser_com_task_g = &g_nav;
    vek_test_start(&g_nav, 60, nav_body, 0);
    ASSERT_EQ(serial_get_state(serial_unit::nav), serial_state::open);
    peer.send(c.wire);
    for (int i = 0; i < 20 && !serial_test_poll(serial_unit::nav, 100); ++i) {
    }
    vek_test_settle();
    EXPECT_EQ(g_wakes, c.wakes);
    EXPECT_EQ(g_msg, c.msg);
    if (c.wakes > 0) {
      Bytes poll;
      EXPECT_TRUE(peer.read_until('<', &poll, 2000));
      EXPECT_EQ(poll, (Bytes{'>', 'Q', 'P', 'V'}));
    }
    com_kill();
    ser_com_task_g = nullptr;
  }
}

}  // namespace
