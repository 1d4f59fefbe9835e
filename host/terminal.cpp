#include "host/terminal.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace kirvo {
namespace {

// What the signal handlers read, so it lives outside the guard object, where they can reach
// it; one terminal and one guard at a time. The terminal's descriptor (-1 while no guard
// lives), the mode it had and the single-key mode, and whether the single-key mode is on now
// (so that a restore gives back only what this process changed).
volatile sig_atomic_t terminal_fd = -1;
termios saved_mode{};
termios single_key_mode{};
volatile sig_atomic_t single_keys_applied = 0;

// The signals whose default action ends the process, besides the real-time ones (SIGKILL cannot
// be caught).
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

bool EndsTheProcess(int signal_number) {
  for (int ending : kEndingSignals) {
    if (ending == signal_number) return true;
  }
  return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX;
}

// Whether the process may use the terminal as its own: it is in the terminal's foreground
// process group, or the terminal is not its controlling terminal (no job control then).
bool InForeground(int fd) {
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground < 0 || foreground == ::getpgrp();
}

// Sets the terminal's mode from wherever the process is: a process in the background would be
// stopped by SIGTTOU, and a stopped process cannot give the terminal back. Async-signal-safe.
void SetModeWithoutStopping(const termios& mode) {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &ttou, &before);
  ::tcsetattr(terminal_fd, TCSANOW, &mode);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void RestoreSavedMode() {
  if (single_keys_applied == 0) return;
  SetModeWithoutStopping(saved_mode);
  single_keys_applied = 0;
}

// In the foreground only: in the background the terminal belongs to the job or the shell that
// has it (which has set its own mode), and is left alone.
void ApplySingleKeysIfForeground() {
  if (InForeground(terminal_fd)) {
    if (::tcsetattr(terminal_fd, TCSANOW, &single_key_mode) == 0) single_keys_applied = 1;
  } else {
    single_keys_applied = 0;
  }
}

// Only async-signal-safe calls in the handlers. A signal that ends the process: the mode goes
// back, then the signal ends the process as it would have without us: its action is the
// default one again (set here, since SA_RESETHAND may leave SIGILL and SIGTRAP alone), and it
// is blocked in here, so it is taken as soon as the handler returns.
extern "C" void RestoreModeAndEnd(int signal_number) {
  RestoreSavedMode();
  struct sigaction end {};
  end.sa_handler = SIG_DFL;
  sigemptyset(&end.sa_mask);
  ::sigaction(signal_number, &end, nullptr);
  ::raise(signal_number);
}

// Ctrl-Z: the mode goes back, then the process stops as it would have without us; once it is
// continued, the handler is set again and the single-key mode taken again.
extern "C" void RestoreModeAndStop(int) {
  const int saved_errno = errno;
  RestoreSavedMode();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);  // stops here (unless the process group is orphaned: then nothing happens)
  ::sigprocmask(SIG_BLOCK, &tstp, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  ApplySingleKeysIfForeground();
  errno = saved_errno;
}

// Continued, by our own stop or after SIGSTOP, in the foreground (`fg`) or not (`bg`): a shell
// may have set its own mode meanwhile.
extern "C" void TakeModeAgain(int) {
  const int saved_errno = errno;
  ApplySingleKeysIfForeground();
  errno = saved_errno;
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

HostResult<TerminalModeGuard> TerminalModeGuard::ForSingleKeys(int fd) {
  if (terminal_fd >= 0) return HostFailure(EBUSY);
  termios found{};
  if (::tcgetattr(fd, &found) != 0) return HostFailure(errno);
  saved_mode = found;
  single_key_mode = found;
  single_key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  single_key_mode.c_cc[VMIN] = 1;
  single_key_mode.c_cc[VTIME] = 0;
  terminal_fd = fd;
  TerminalModeGuard guard;
  guard.active_ = true;
  // Caught before the mode changes, so that no moment is left where a signal strands it.
  guard.CatchSignals();
  single_keys_applied = 1;  // from here on a signal restores, whatever tcsetattr managed
  if (::tcsetattr(fd, TCSANOW, &single_key_mode) != 0) {
    const int error = errno;
    single_keys_applied = 0;
    guard.Restore();
    return HostFailure(error);
  }
  return guard;
}

void TerminalModeGuard::CatchSignals() {
  struct sigaction ending {};
  ending.sa_handler = RestoreModeAndEnd;
  struct sigaction stop {};
  stop.sa_handler = RestoreModeAndStop;
  struct sigaction resume {};
  resume.sa_handler = TakeModeAgain;
  // No handler runs inside another: each one sees the mode and the flag settled.
  sigset_t all_caught;
  sigemptyset(&all_caught);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (EndsTheProcess(signal_number) || signal_number == SIGTSTP || signal_number == SIGCONT) {
      sigaddset(&all_caught, signal_number);
    }
  }
  ending.sa_mask = stop.sa_mask = resume.sa_mask = all_caught;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    const struct sigaction* action = EndsTheProcess(signal_number) ? &ending
                                     : signal_number == SIGTSTP    ? &stop
                                     : signal_number == SIGCONT    ? &resume
                                                                   : nullptr;
    if (action == nullptr) continue;
    const auto at = static_cast<std::size_t>(signal_number);
    caught_[at] = ::sigaction(signal_number, action, &previous_actions_[at]) == 0;
    // A signal the parent ignores (nohup, a background job) stays ignored.
    if (caught_[at] && previous_actions_[at].sa_handler == SIG_IGN) {
      ::sigaction(signal_number, &previous_actions_[at], nullptr);
      caught_[at] = false;
    }
  }
}

void TerminalModeGuard::ReleaseSignals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    const auto at = static_cast<std::size_t>(signal_number);
    if (caught_[at]) ::sigaction(signal_number, &previous_actions_[at], nullptr);
    caught_[at] = false;
  }
}

TerminalModeGuard::~TerminalModeGuard() {
  Restore();
}

TerminalModeGuard::TerminalModeGuard(TerminalModeGuard&& other) noexcept
    : active_(other.active_), caught_(other.caught_), previous_actions_(other.previous_actions_) {
  other.active_ = false;
}

TerminalModeGuard& TerminalModeGuard::operator=(TerminalModeGuard&& other) noexcept {
  if (this != &other) {
    Restore();
    active_ = other.active_;
    caught_ = other.caught_;
    previous_actions_ = other.previous_actions_;
    other.active_ = false;
  }
  return *this;
}

void TerminalModeGuard::Restore() {
  if (!active_) return;
  active_ = false;
  // The mode first: a signal from here on finds nothing to restore and ends the process.
  RestoreSavedMode();
  ReleaseSignals();
  terminal_fd = -1;
}

HostResult<HostDone> WaitForKey() {
  const int fd = STDIN_FILENO;
  if (!InForeground(fd)) return HostDone{};
  // Without the single-key mode (a terminal that refuses it) a key still ends the wait, with
  // Enter.
  HostResult<TerminalModeGuard> guard = TerminalModeGuard::ForSingleKeys(fd);
  // SIGCONT is let in only while the wait sleeps, so that a process continued in the
  // background always looks again before it sleeps again.
  sigset_t resume;
  sigemptyset(&resume);
  sigaddset(&resume, SIGCONT);
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &resume, &before);
  sigset_t waiting = before;
  sigdelset(&waiting, SIGCONT);
  int error = 0;
  while (InForeground(fd)) {
    // Poll first: a standard input that the parent made non-blocking has no key yet.
    pollfd wanted{fd, POLLIN, 0};
    if (::ppoll(&wanted, 1, nullptr, &waiting) < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if ((wanted.revents & POLLNVAL) != 0) {
      error = EBADF;
      break;
    }
    // A key sends up to a few bytes at once; the rest of the queue is discarded with them.
    char key[32];
    const ssize_t got = ::read(fd, key, sizeof key);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got < 0) error = errno;
    if (got > 0) ::tcflush(fd, TCIFLUSH);
    break;  // a key, the end of the input (a hang-up), or an error
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (error != 0) return HostFailure(error);
  return HostDone{};
}

}  // namespace kirvo
