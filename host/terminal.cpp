#include "host/terminal.hpp"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace kirvo {
namespace {

// The mode to give back. One terminal, one saved mode: it lives outside the guard object, where
// a signal handler can reach it.
int saved_fd = -1;
termios saved_mode{};

// The signals that end a program waiting at a terminal: Ctrl-C, Ctrl-\, kill, a hang-up.
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
std::array<struct sigaction, kEndingSignals.size()> previous_actions{};
std::array<bool, kEndingSignals.size()> caught{};

// Only async-signal-safe calls: the mode goes back, then the signal ends the process as it
// would have without us (SA_RESETHAND has made its action the default one again; the signal is
// blocked in here, so it is taken as soon as the handler returns).
extern "C" void RestoreModeAndEnd(int signal_number) {
  ::tcsetattr(saved_fd, TCSANOW, &saved_mode);
  ::raise(signal_number);
}

void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = RestoreModeAndEnd;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    caught[i] = ::sigaction(kEndingSignals[i], &action, &previous_actions[i]) == 0;
    // A signal the parent ignores (nohup, a background job) stays ignored.
    if (caught[i] && previous_actions[i].sa_handler == SIG_IGN) {
      ::sigaction(kEndingSignals[i], &previous_actions[i], nullptr);
      caught[i] = false;
    }
  }
}

void ReleaseEndingSignals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (caught[i]) ::sigaction(kEndingSignals[i], &previous_actions[i], nullptr);
    caught[i] = false;
  }
}

}  // namespace

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}
bool StandardInputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}
bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

TerminalControls TerminalControlsFromEnvironment() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") return {};
  const char* no_color = std::getenv("NO_COLOR");
  return {true, no_color == nullptr || *no_color == '\0'};
}

TerminalModeGuard TerminalModeGuard::ForSingleKeys(int fd) {
  TerminalModeGuard guard;
  if (saved_fd >= 0 || ::tcgetattr(fd, &saved_mode) != 0) return guard;
  saved_fd = fd;
  guard.active_ = true;
  // Caught before the mode changes, so that no moment is left where a signal strands it.
  CatchEndingSignals();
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
  ReleaseEndingSignals();
  saved_fd = -1;
}

void WaitForKey() {
  TerminalModeGuard guard = TerminalModeGuard::ForSingleKeys(STDIN_FILENO);
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace kirvo
