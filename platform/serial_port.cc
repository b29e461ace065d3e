#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

#include "core/vek.h"
#include "platform/irq.h"

int (*serial_sim_open_hook)(serial_unit unit) = nullptr;

namespace {

constexpr int kRetryPeriodMs = 1000;
// Retry periods a TCP connect may take before it is abandoned and started again.
constexpr int kConnectRetries = 3;
constexpr size_t kChunk = 512;

enum class serial_kind : uint8_t { tty, tcp, sim };

struct serial_dev {
  serial_unit unit = serial_unit::handset;
  serial_kind kind = serial_kind::tty;
  std::string setting;
  uint32_t rate = 0;
  serial_parity parity = serial_parity::none;
  serial_client client{};
  bool wanted = false;          // open, or retrying
  bool periodic_added = false;  // the retry callback is registered
  int fd = -1;
  serial_state state = serial_state::closed;
  int connect_age = 0;    // retry periods spent connecting
  bool tx_watch = false;  // EPOLLOUT is being watched
  uint32_t opens = 0;
  const char* refusal = nullptr;  // why the port is not used (serial_refusal)
  std::string gone_setting;       // a bare pty path that hung up: never again
  // The links by which the open tty, a pty, was reached (empty for any other
  // device, or when they changed while it was opened); once it has hung up,
  // the links not to follow again while they stay as they are.
  std::vector<serial_link_hop> links;
  std::vector<serial_link_hop> gone_links;
  uint32_t claim = 0;            // the tty claim being waited for (connecting); 0: none
  int claim_pipe[2] = {-1, -1};  // claims done on their own thread report here
  // A claim started before the port is opened (serial_claim_ahead), for the
  // serial_open of the same setting.
  struct {
    uint32_t claim = 0;  // 0: none
    std::string setting;
    bool done = false;  // its result has come: fd (or -1) and in_session
    int fd = -1;
    bool in_session = false;
    std::vector<serial_link_hop> links;
  } ahead;
  int gather_fd = -1;         // timer of the wait for the rest of a frame
  bool gathering = false;     // reads stopped until gather_fd expires
  uint8_t pend[kChunk] = {};  // taken from the ring, not yet written
  size_t pend_off = 0;
  size_t pend_len = 0;
};

serial_dev g_dev[2];
uint32_t g_claims = 0;  // the last claim's number; under the interrupt lock

serial_dev& dev_of(serial_unit unit) { return g_dev[static_cast<int>(unit)]; }

void serial_irq(void* ctx, int fd, uint32_t events);
void gather_due(void* ctx, int fd, uint32_t events);

// While a frame gathers EPOLLIN is off; epoll reports a hang-up or an error
// whatever the mask.
void watch(serial_dev& d, bool tx) {
  if (d.fd < 0) return;
  d.tx_watch = tx;
  irq_mod_fd(d.fd, (d.gathering ? 0u : EPOLLIN) | (tx ? EPOLLOUT : 0u));
}

// Back to reading bytes as they come; the timer is stopped unless it has
// just expired.
void gather_stop(serial_dev& d, bool disarm = true) {
  if (!d.gathering) return;
  d.gathering = false;
  if (disarm) {
    itimerspec off{};
    timerfd_settime(d.gather_fd, 0, &off, nullptr);
  }
  watch(d, d.tx_watch);
}

// Asks the client how long the rest of the frame takes and, when it knows,
// stops reading until then. Only a tty has a line rate the client can count
// on; a TCP server or the built-in device hands bytes over as it likes.
void gather_follow(serial_dev& d, bool expired = false, bool sent = false) {
  const uint64_t ns =
      d.kind == serial_kind::tty && d.client.rx_due_ns != nullptr ? d.client.rx_due_ns(sent) : 0;
  if (ns == 0) {
    gather_stop(d, !expired);
    return;
  }
  if (d.gather_fd < 0) {
    const int t = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (t < 0) return;
    if (!irq_add_fd(t, EPOLLIN, gather_due, &d)) {
      close(t);
      return;
    }
    d.gather_fd = t;
  }
  itimerspec at{};
  at.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  at.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  if (timerfd_settime(d.gather_fd, 0, &at, nullptr) != 0) {
    gather_stop(d, false);
    return;
  }
  if (!d.gathering) {
    d.gathering = true;
    watch(d, d.tx_watch);
  }
}

// Drops what the client has queued: the device is away, as a UART with
// nothing on its line would send the bytes into nothing.
void discard_tx(serial_dev& d) {
  d.pend_off = d.pend_len = 0;
  while (d.client.tx != nullptr && d.client.tx(d.pend, sizeof d.pend) != 0) {
  }
}

void shut(serial_dev& d) {
  d.claim = 0;  // a claim still running is void
  if (d.gathering) {
    d.gathering = false;
    itimerspec off{};
    timerfd_settime(d.gather_fd, 0, &off, nullptr);
  }
  if (d.fd >= 0) {
    irq_remove_fd(d.fd);
    close(d.fd);
  }
  d.fd = -1;
  d.tx_watch = false;
  d.pend_off = d.pend_len = 0;
}

// Opens the tty at path and notes the links it was reached by when it is a
// pty. Links that changed while it was opened may have led elsewhere: none
// are noted then.
int open_tty(const std::string& path, std::vector<serial_link_hop>* links) {
  std::vector<serial_link_hop> before = serial_tty_links(path);
  const int fd = serial_tty_open_device(path.c_str());
  links->clear();
  if (fd >= 0 && !before.empty() && serial_tty_is_pty(fd) && serial_tty_links(path) == before)
    *links = std::move(before);
  return fd;
}

// The links to a pty that hung up still lead where they did: the kernel
// gives that pty's number to the next pty anyone opens, so they are not
// followed. Once they are replaced, removed or name something else they are
// followed again.
bool links_gone(serial_dev& d) {
  if (d.gone_links.empty()) return false;
  if (serial_tty_links(d.setting) == d.gone_links) {
    d.refusal = kSerialGoneText;
    return true;
  }
  d.gone_links.clear();
  if (d.refusal == kSerialGoneText) d.refusal = nullptr;
  return false;
}

void lost(serial_dev& d) {
  const bool was_open = d.state == serial_state::open;
  shut(d);
  d.state = d.wanted ? serial_state::waiting : serial_state::closed;
  std::vector<serial_link_hop> links = std::move(d.links);
  d.links.clear();
  if (!d.wanted || !was_open || d.kind != serial_kind::tty) return;
  // The pty behind a bare /dev/pts/N is gone for good; the next pty anyone
  // opens may get its number.
  if (serial_tty_bare_pty(d.setting)) {
    d.gone_setting = d.setting;
    d.state = serial_state::refused;
    d.refusal = kSerialGoneText;
    return;
  }
  // A link to it waits until it is replaced (at once when its far end put a
  // new pty in place before it hung up the old one).
  d.gone_links = std::move(links);
  links_gone(d);
}

void became_open(serial_dev& d) {
  d.state = serial_state::open;
  ++d.opens;
  discard_tx(d);  // whatever was queued while away belongs to a dead exchange
  watch(d, false);
  if (d.client.opened != nullptr) d.client.opened();
}

// The outcome of a claim made on its own thread.
struct claim_result {
  uint32_t claim;
  int fd;  // -1 when refused or failed
  bool in_session;
};

// A refused or failed tty claim: why, and whether to try again.
void claim_failed(serial_dev& d, bool in_session) {
  d.refusal = in_session ? kSerialInUseText : nullptr;
  // Its number may come free and go to another terminal: do not wait for it.
  d.state =
      in_session && serial_tty_bare_pty(d.setting) ? serial_state::refused : serial_state::waiting;
}

bool take_fd(serial_dev& d, int fd, uint32_t events) {
  d.fd = fd;
  if (irq_add_fd(fd, events, serial_irq, &d)) return true;
  close(fd);
  d.fd = -1;
  d.state = serial_state::waiting;
  return false;
}

// A tty taken by a claim (fd, or -1 with the reason): its line set up, the
// port open.
void claim_finished(serial_dev& d, int fd, bool in_session) {
  d.claim = 0;
  if (fd >= 0) fd = serial_tty_setup(fd, d.rate, d.parity);
  if (fd < 0) {
    claim_failed(d, in_session);
    return;
  }
  d.refusal = nullptr;
  if (take_fd(d, fd, EPOLLIN)) became_open(d);
}

void claim_done(void* ctx, int fd, uint32_t) {
  serial_dev& d = *static_cast<serial_dev*>(ctx);
  IntLock lock;
  claim_result r{};
  while (read(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r)) {
    if (r.claim == d.ahead.claim && !d.ahead.done) {  // kept for serial_open
      d.ahead.done = true;
      d.ahead.fd = r.fd;
      d.ahead.in_session = r.in_session;
      continue;
    }
    if (r.claim != d.claim || !d.wanted || d.state != serial_state::connecting) {
      if (r.fd >= 0) close(r.fd);  // shut, closed or reopened meanwhile
      continue;
    }
    claim_finished(d, r.fd, r.in_session);
  }
}

bool claim_pipe_ready(serial_dev& d) {
  if (d.claim_pipe[0] >= 0) return true;
  int p[2];
  if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  if (!irq_add_fd(p[0], EPOLLIN, claim_done, &d)) {
    close(p[0]);
    close(p[1]);
    return false;
  }
  d.claim_pipe[0] = p[0];
  d.claim_pipe[1] = p[1];
  return true;
}

// The session check starts a child process (and, where that gives no answer,
// looks at every process: milliseconds on a busy machine): claims are made on
// a thread of their own, so that neither interrupt level nor the tasks wait
// for them, one at a time, and report to interrupt level through their
// device's pipe.
struct claim_job {
  int out;  // the device's pipe
  uint32_t claim;
  int fd;
};
struct claim_queue {
  std::mutex m;
  std::deque<claim_job> jobs;  // under m
  bool worker = false;         // a thread serves jobs; under m
};
// Never destroyed: the claim thread may still be at work while the program
// exits, and must not find the queue's memory freed under it.
claim_queue& claims() {
  static claim_queue* const q = new claim_queue;
  return *q;
}

void claim_worker() {
  claim_queue& q = claims();
  std::unique_lock<std::mutex> lock(q.m);
  while (!q.jobs.empty()) {
    const claim_job job = q.jobs.front();
    q.jobs.pop_front();
    lock.unlock();
    claim_result r{job.claim, -1, false};
    r.fd = serial_tty_take(job.fd, &r.in_session);
    // One record, far below PIPE_BUF: written whole.
    if (write(job.out, &r, sizeof r) != static_cast<ssize_t>(sizeof r) && r.fd >= 0) close(r.fd);
    lock.lock();
  }
  q.worker = false;
}

void start_claim(const serial_dev& d, uint32_t claim, int fd) {
  claim_queue& q = claims();
  std::lock_guard<std::mutex> lock(q.m);
  q.jobs.push_back({d.claim_pipe[1], claim, fd});
  if (q.worker) return;
  q.worker = true;
  // Signals are interrupt level's: the thread starts with every one blocked.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread(claim_worker).detach();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The device is opened here, so a missing one costs no thread; the port is
// connecting until the claim reports. On the virtual clock (no interrupt
// level to report to) the caller claims at once instead.
bool claim_on_thread(serial_dev& d) {
  if (!irq_running() || !claim_pipe_ready(d)) return false;
  const int fd = open_tty(d.setting, &d.links);
  if (fd < 0) {
    d.refusal = nullptr;
    d.state = serial_state::waiting;
    return true;
  }
  d.state = serial_state::connecting;
  d.connect_age = 0;
  d.claim = ++g_claims;
  start_claim(d, d.claim, fd);
  return true;
}

// A claim started ahead for this setting becomes the device's own: finished
// now when it has reported, else waited for as any other.
bool adopt_ahead(serial_dev& d) {
  if (d.ahead.claim == 0) return false;
  const uint32_t claim = d.ahead.claim;
  const bool same = d.ahead.setting == d.setting;
  const bool done = d.ahead.done;
  const int fd = d.ahead.fd;
  const bool in_session = d.ahead.in_session;
  std::vector<serial_link_hop> links = std::move(d.ahead.links);
  d.ahead = {};
  if (!same) {
    if (done && fd >= 0) close(fd);  // one still running reports to nobody
    return false;
  }
  d.links = std::move(links);
  d.connect_age = 0;
  if (done) {
    claim_finished(d, fd, in_session);
  } else {
    d.claim = claim;
    d.state = serial_state::connecting;
  }
  return true;
}

serial_kind kind_of(const std::string& setting) {
  return setting == "sim"                ? serial_kind::sim
         : setting.rfind("tcp:", 0) == 0 ? serial_kind::tcp
                                         : serial_kind::tty;
}

void try_open(serial_dev& d) {
  int fd = -1;
  bool in_progress = false;
  switch (d.kind) {
    case serial_kind::tty: {
      if (d.setting == d.gone_setting) {
        d.state = serial_state::refused;
        d.refusal = kSerialGoneText;
        return;
      }
      if (links_gone(d)) {
        d.state = serial_state::waiting;
        return;
      }
      if (adopt_ahead(d) || claim_on_thread(d)) return;
      bool in_session = false;
      fd = serial_tty_take(open_tty(d.setting, &d.links), &in_session);
      if (fd >= 0) fd = serial_tty_setup(fd, d.rate, d.parity);
      if (fd < 0) {
        claim_failed(d, in_session);
        return;
      }
      d.refusal = nullptr;
      break;
    }
    case serial_kind::tcp:
      fd = serial_tcp_open(d.setting.substr(4), &in_progress);
      break;
    case serial_kind::sim:
      fd = serial_sim_open_hook != nullptr ? serial_sim_open_hook(d.unit) : -1;
      if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      break;
  }
  if (fd < 0) {
    d.state = serial_state::waiting;
    return;
  }
  if (!take_fd(d, fd, in_progress ? EPOLLOUT : EPOLLIN)) return;
  if (in_progress) {
    d.state = serial_state::connecting;
    d.connect_age = 0;
    return;
  }
  became_open(d);
}

void drain(serial_dev& d) {
  for (;;) {
    if (d.pend_off == d.pend_len) {
      d.pend_off = 0;
      d.pend_len = d.client.tx(d.pend, sizeof d.pend);
      if (d.pend_len == 0) {
        if (d.tx_watch) watch(d, false);
        return;
      }
    }
    const ssize_t w = write(d.fd, d.pend + d.pend_off, d.pend_len - d.pend_off);
    if (w > 0) {
      d.pend_off += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!d.tx_watch) watch(d, true);
      return;
    }
    lost(d);
    return;
  }
}

// Reads everything the device holds and hands it to the client; false when
// the device went away (it is closed then).
bool read_all(serial_dev& d, uint32_t events) {
  uint8_t buf[kChunk];
  for (;;) {
    const ssize_t n = read(d.fd, buf, sizeof buf);
    if (n > 0) {
      d.client.rx(buf, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !(events & (EPOLLHUP | EPOLLERR)))
      return true;
    // A raw tty (VMIN 0, VTIME 0) reads 0 when it has nothing more, so for a
    // tty only a hang-up event means the other end went away.
    if (n == 0 && d.kind == serial_kind::tty && !(events & (EPOLLHUP | EPOLLERR))) return true;
    lost(d);  // end of file, EIO of a closed pty, reset connection, hang-up
    return false;
  }
}

void serial_irq(void* ctx, int fd, uint32_t events) {
  serial_dev& d = *static_cast<serial_dev*>(ctx);
  IntLock lock;
  if (fd != d.fd) return;  // a descriptor closed since the event was taken
  if (d.state == serial_state::connecting) {
    if (serial_tcp_finish(fd)) {
      became_open(d);
    } else {
      lost(d);
    }
    return;
  }
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
    if (!read_all(d, events)) return;
    gather_follow(d);
  }
  if (events & EPOLLOUT) drain(d);
}

// The rest of a frame should have arrived: read it, then follow the frame
// again (more to come when the far end was late or escaped bytes).
void gather_due(void* ctx, int fd, uint32_t) {
  serial_dev& d = *static_cast<serial_dev*>(ctx);
  IntLock lock;
  irq_take_timer(fd);
  if (!d.gathering || d.fd < 0) return;
  if (read_all(d, EPOLLIN)) gather_follow(d, true);
}

void serial_retry(void* ctx) {
  serial_dev& d = *static_cast<serial_dev*>(ctx);
  IntLock lock;
  if (!d.wanted) return;
  if (d.state == serial_state::connecting && ++d.connect_age > kConnectRetries) lost(d);
  if (d.state == serial_state::waiting) try_open(d);
}

}  // namespace

void serial_open(serial_unit unit, const std::string& setting, uint32_t rate, serial_parity parity,
                 serial_client client) {
  serial_dev& d = dev_of(unit);
  bool add_periodic = false;
  {
    IntLock lock;
    shut(d);
    d.unit = unit;
    d.setting = setting;
    d.kind = kind_of(setting);
    d.refusal = nullptr;
    d.rate = rate;
    d.parity = parity;
    d.client = client;
    d.wanted = true;
    try_open(d);
    add_periodic = !d.periodic_added;
    d.periodic_added = true;
  }
  if (add_periodic) irq_add_periodic(kRetryPeriodMs, serial_retry, &d);
}

void serial_claim_ahead(serial_unit unit, const std::string& setting) {
  if (kind_of(setting) != serial_kind::tty) return;
  serial_dev& d = dev_of(unit);
  IntLock lock;
  if (d.ahead.claim != 0 || d.wanted || !claim_pipe_ready(d)) return;
  const int fd = open_tty(setting, &d.ahead.links);
  if (fd < 0) return;  // serial_open tries again
  d.ahead.claim = ++g_claims;
  d.ahead.setting = setting;
  start_claim(d, d.ahead.claim, fd);
}

void serial_close(serial_unit unit) {
  serial_dev& d = dev_of(unit);
  IntLock lock;
  d.wanted = false;
  shut(d);
  if (d.ahead.done && d.ahead.fd >= 0) close(d.ahead.fd);
  d.ahead = {};
  d.state = serial_state::closed;
  d.gone_setting.clear();  // a later serial_open starts afresh
  d.links.clear();
  d.gone_links.clear();
}

void serial_tx_start(serial_unit unit) {
  serial_dev& d = dev_of(unit);
  IntLock lock;
  if (d.client.tx == nullptr) return;
  if (d.state != serial_state::open) {
    discard_tx(d);
    return;
  }
  drain(d);
  // The answer to what was just sent may gather from now on.
  if (d.state == serial_state::open && !d.gathering) gather_follow(d, false, true);
}

serial_state serial_get_state(serial_unit unit) {
  IntLock lock;
  return dev_of(unit).state;
}

uint32_t serial_open_count(serial_unit unit) {
  IntLock lock;
  return dev_of(unit).opens;
}

const char* serial_refusal(serial_unit unit) {
  IntLock lock;
  const serial_dev& d = dev_of(unit);
  return d.wanted ? d.refusal : nullptr;
}

bool serial_test_poll(serial_unit unit, int timeout_ms) {
  serial_dev& d = dev_of(unit);
  pollfd p[2]{};
  {
    IntLock lock;
    p[0].fd = d.fd;
    p[0].events = d.state == serial_state::connecting
                      ? POLLOUT
                      : static_cast<short>((d.gathering ? 0 : POLLIN) | (d.tx_watch ? POLLOUT : 0));
    p[1].fd = d.gathering ? d.gather_fd : -1;
    p[1].events = POLLIN;
  }
  if (p[0].fd < 0) return false;
  if (poll(p, 2, timeout_ms) <= 0) return false;
  uint32_t events = 0;
  if (p[0].revents & POLLIN) events |= EPOLLIN;
  if (p[0].revents & POLLOUT) events |= EPOLLOUT;
  if (p[0].revents & POLLHUP) events |= EPOLLHUP;
  if (p[0].revents & POLLERR) events |= EPOLLERR;
  vek_int_prolog();
  if (events != 0) {
    serial_irq(&d, p[0].fd, events);
  } else {
    gather_due(&d, p[1].fd, EPOLLIN);
  }
  vek_int_epilog();
  return true;
}

bool serial_rx_gathering(serial_unit unit) {
  IntLock lock;
  return dev_of(unit).gathering;
}

void serial_test_retry(serial_unit unit) {
  vek_int_prolog();
  serial_retry(&dev_of(unit));
  vek_int_epilog();
}
