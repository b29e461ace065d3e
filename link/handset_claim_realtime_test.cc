// The handset port on the real executive and interrupt-level thread, where
// its tty is claimed on a thread of its own (the session check takes
// milliseconds): the com task's exchanges wait for the open instead of
// sending into a closed port; a claim started ahead is taken over by the
// open of the same device and dropped for another; a claim made void by a
// close opens nothing and keeps no descriptor; a link left naming a pty that
// hung up is not followed until it is replaced; a session's terminal is
// refused and its exchanges time out.
// Each case runs in a fresh process of its own (vek_init never returns).
#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/settings.h"
#include "link/kv_com.h"
#include "link/kv_sio.h"
#include "link/pc_com.h"
#include "link/test_peer.h"
#include "platform/exit.h"
#include "platform/serial_port.h"

namespace {

using test_peer::within_deadline;

TCB_TYP g_task;
diag_req_type g_rec;
uint8_t g_tx[kReqMsgSize];
uint8_t g_rx[kRspMsgSize];
test_peer::PtyPeer* g_peer = nullptr;  // the handset
test_peer::PtyPeer* g_old = nullptr;   // a device named before
test_peer::Pty* g_pty = nullptr;       // a session's terminal
test_peer::Session* g_shell = nullptr;

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  platform_exit(1);
}

// One status request from the test task through the com task.
uint16_t exchange() {
  com_exchange(&g_rec, g_tx, 1, g_rx, 100);
  return g_rec.status;
}

// The handset answers one request, from a thread of its own; joined before
// the test touches the peer again.
std::thread answerer() {
  return std::thread([] {
    test_peer::Bytes req;
    if (g_peer->read_frame(&req, 3000) && !req.empty()) g_peer->send_frame({req[0], 0x11, 0x22});
  });
}
void answer_one() { answerer().detach(); }

// This process holds a descriptor on the tty behind path.
bool holds(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return false;
  DIR* dir = opendir("/proc/self/fd");
  bool found = false;
  while (const dirent* e = dir != nullptr ? readdir(dir) : nullptr) {
    char link[PATH_MAX];
    const std::string fd_path = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(fd_path.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<size_t>(n)) == real) found = true;
  }
  if (dir != nullptr) closedir(dir);
  return found;
}

void start(vek_proc body, uint16_t mode) {
  kv_sio_mode = mode;
  multi_ok = 0;
  hdlc_addr_search_status = 0;
  g_tx[kPktOffset] = 0x0C;
  platform_on_exit([] {  // the process ends in platform_exit
    if (g_peer != nullptr) g_peer->remove_files();
    if (g_old != nullptr) g_old->remove_files();
    if (g_shell != nullptr) g_shell->end();
  });
  vek_init(nullptr, 0, &g_task, nullptr, 0, 100, body, 0);
}

// The asynchronous link (a 3.1 s time-out) on a port being claimed: the first
// request is answered, so it went out once the port was open.
void first_exchange(uint32_t) {
  timer_init();
  answer_one();
  com_init();
  const bool claiming = pc_com_opening();
  if (exchange() != kStatusReceived) fail("the first request was not answered");
  if (serial_open_count(serial_unit::handset) != 1) fail("not opened once");
  std::fprintf(stderr, "answered%s\n", claiming ? " after the claim" : "");
  platform_exit(0);
}

// The body on the async link, the handset port a pty answered by g_peer.
void start_with_peer(vek_proc body) {
  test_peer::PtyPeer peer;
  if (!peer.plug()) std::abort();
  g_peer = &peer;
  handset_port = peer.path();
  start(body, 2);
}

TEST(HandsetClaimRealtime, FirstExchangeWaitsForTheOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_with_peer(first_exchange), ::testing::ExitedWithCode(0), "answered");
}

// A claim started ahead for one device, then the port opened on another: the
// other is claimed and used, the first claim's descriptor closed. Then a
// claim ahead of the same device is taken over (one open in all).
void ahead_then_other(uint32_t) {
  timer_init();
  answer_one();
  com_init();
  if (exchange() != kStatusReceived) fail("no answer from the device opened");
  if (!within_deadline([] { return !holds(g_old->path()); }))
    fail("the claim ahead of the other device keeps its descriptor");
  if (!g_old->quiet(50)) fail("bytes went to the device claimed ahead");
  if (serial_open_count(serial_unit::handset) != 1) fail("not opened once");
  std::fprintf(stderr, "the other device used\n");
  platform_exit(0);
}

void ahead_taken_over(uint32_t) {
  timer_init();
  answer_one();
  com_init();
  if (exchange() != kStatusReceived) fail("no answer");
  if (serial_open_count(serial_unit::handset) != 1) fail("not opened once");
  std::fprintf(stderr, "taken over\n");
  platform_exit(0);
}

TEST(HandsetClaimRealtime, ClaimAheadIsTakenOverOnlyForItsDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test_peer::PtyPeer peer;
        test_peer::PtyPeer old;
        if (!peer.plug() || !old.plug()) std::abort();
        g_peer = &peer;
        g_old = &old;
        serial_claim_ahead(serial_unit::handset, old.path());
        handset_port = peer.path();
        start(ahead_then_other, 2);
      },
      ::testing::ExitedWithCode(0), "the other device used");
  EXPECT_EXIT(
      {
        test_peer::PtyPeer peer;
        if (!peer.plug()) std::abort();
        g_peer = &peer;
        handset_port = peer.path();
        serial_claim_ahead(serial_unit::handset, handset_port);
        start(ahead_taken_over, 2);
      },
      ::testing::ExitedWithCode(0), "taken over");
}

// The port closed while its claim runs: nothing opens when the claim
// reports, and its descriptor is closed.
void closed_while_claiming(uint32_t) {
  timer_init();
  com_init();
  bool claiming = false;
  {
    IntLock lock;  // the claim cannot report between the look and the close
    claiming = pc_com_opening();
    com_close();
  }
  if (!within_deadline([] { return !holds(g_peer->path()); }))
    fail("the void claim keeps its descriptor");
  if (serial_get_state(serial_unit::handset) != serial_state::closed) fail("not closed");
  if (claiming && serial_open_count(serial_unit::handset) != 0) fail("opened");
  std::fprintf(stderr, "closed%s\n", claiming ? " while claiming: nothing opened" : "");
  platform_exit(0);
}

TEST(HandsetClaimRealtime, ClaimVoidedByACloseOpensNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_with_peer(closed_while_claiming), ::testing::ExitedWithCode(0), "closed");
}

// The pty behind the port's link hangs up and the link is left naming it: the
// port waits and says why; once a new link is put in place it is claimed
// again, on its own thread, and answers.
void relinked(uint32_t) {
  timer_init();
  std::thread first = answerer();
  com_init();
  if (exchange() != kStatusReceived) fail("no answer before the hang-up");
  first.join();
  g_peer->hang_up();
  if (!within_deadline([] {
        const char* why = serial_refusal(serial_unit::handset);
        return why != nullptr && std::strcmp(why, kSerialGoneText) == 0;
      }))
    fail("no reason given for the link left behind");
  if (!g_peer->replug()) fail("no new pty");
  std::thread second = answerer();
  if (!within_deadline([] { return serial_get_state(serial_unit::handset) == serial_state::open; }))
    fail("the new link was not followed");
  if (serial_refusal(serial_unit::handset) != nullptr) fail("still refused");
  if (exchange() != kStatusReceived) fail("no answer through the new link");
  second.join();
  if (serial_open_count(serial_unit::handset) != 2) fail("not opened twice");
  std::fprintf(stderr, "followed the new link\n");
  platform_exit(0);
}

TEST(HandsetClaimRealtime, LinkLeftBehindWaitsForItsReplacement) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_with_peer(relinked), ::testing::ExitedWithCode(0), "followed the new link");
}

// A session's terminal (a bare pty number) is refused by the claim, its modes
// untouched; the exchange waits for the claim, then times out (the SDLC
// emulation's 172 ms).
void session_refused(uint32_t) {
  timer_init();
  const tcflag_t modes = g_pty->lflag();
  com_init();
  if (exchange() != kStatusTimeout) fail("the exchange did not time out");
  if (serial_get_state(serial_unit::handset) != serial_state::refused) fail("not refused");
  const char* why = serial_refusal(serial_unit::handset);
  if (why == nullptr || std::strcmp(why, kSerialInUseText) != 0) fail("no reason given");
  if (serial_open_count(serial_unit::handset) != 0) fail("opened");
  if (g_pty->lflag() != modes) fail("the terminal's modes were changed");
  std::fprintf(stderr, "refused\n");
  platform_exit(0);
}

TEST(HandsetClaimRealtime, SessionTerminalIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test_peer::Pty pty;
        test_peer::Session shell;
        if (!pty.open() || !shell.start(pty.slave)) std::abort();
        g_pty = &pty;
        g_shell = &shell;
        handset_port = pty.slave;
        start(session_refused, 0);
      },
      ::testing::ExitedWithCode(0), "refused");
}

}  // namespace
