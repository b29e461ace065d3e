// A tty as a serial port: raw, 8 data bits, the parity given, 1 stop bit, no
// flow control, modem lines DTR and RTS raised (the UART's modem control
// 0x0B). A pty accepts the same settings and ignores the rate.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/serial_port.h"

namespace {

struct tty_speed {
  uint32_t rate;
  speed_t code;
};

constexpr tty_speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

}  // namespace

uint32_t serial_tty_speed(uint32_t rate) {
  uint32_t best = kSpeeds[0].rate;
  for (const tty_speed& s : kSpeeds) {
    const auto dist = [rate](uint32_t r) { return r > rate ? r - rate : rate - r; };
    if (dist(s.rate) < dist(best)) best = s.rate;
  }
  return best;
}

int serial_tty_open(const char* path, uint32_t rate, serial_parity parity) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    const int e = errno;
    close(fd);
    errno = e;  // not a terminal
    return -1;
  }
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  if (parity == serial_parity::even) {
    t.c_cflag |= PARENB;
    t.c_iflag |= INPCK;
  }
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const uint32_t speed = serial_tty_speed(rate);
  for (const tty_speed& s : kSpeeds) {
    if (s.rate == speed) {
      cfsetispeed(&t, s.code);
      cfsetospeed(&t, s.code);
    }
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  tcflush(fd, TCIOFLUSH);
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &lines);  // a pty has no modem lines: failure is fine
  return fd;
}
