#include "host/terminal.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace kirvo {
namespace {

// The mode to give back. One terminal, one saved mode: it lives outside the guard object.
int saved_fd = -1;
termios saved_mode{};

}  // namespace

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}
bool StandardInputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

TerminalModeGuard TerminalModeGuard::ForSingleKeys(int fd) {
  TerminalModeGuard guard;
  if (saved_fd >= 0 || ::tcgetattr(fd, &saved_mode) != 0) return guard;
  saved_fd = fd;
  guard.active_ = true;
  termios single_keys = saved_mode;
  single_keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  single_keys.c_cc[VMIN] = 1;
  single_keys.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &single_keys) != 0) guard.Restore();
  return guard;
}

TerminalModeGuard::~TerminalModeGuard() {
  Restore();
}

TerminalModeGuard::TerminalModeGuard(TerminalModeGuard&& other) noexcept : active_(other.active_) {
  other.active_ = false;
}

TerminalModeGuard& TerminalModeGuard::operator=(TerminalModeGuard&& other) noexcept {
  if (this != &other) {
    Restore();
    active_ = other.active_;
    other.active_ = false;
  }
  return *this;
}

void TerminalModeGuard::Restore() {
  if (!active_) return;
  active_ = false;
  ::tcsetattr(saved_fd, TCSANOW, &saved_mode);
  saved_fd = -1;
}

void WaitForKey() {
  TerminalModeGuard guard = TerminalModeGuard::ForSingleKeys(STDIN_FILENO);
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace kirvo
