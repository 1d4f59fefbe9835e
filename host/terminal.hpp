// The terminal: whether a standard stream is one, its mode during the key wait, the key wait.
#pragma once

#include <signal.h>

#include <array>

#include "host/result.hpp"

namespace kirvo {

bool StandardOutputIsTerminal();
bool StandardInputIsTerminal();
bool StandardErrorIsTerminal();

// The control sequences a terminal takes, as the environment names it: a terminal that TERM
// calls `dumb`, or does not name at all, takes none (no cursor moves, no clearing, no colours);
// NO_COLOR, set and not empty, asks for no colours.
struct TerminalControls {
  bool screen = false;   // cursor moves and clearing
  bool colours = false;  // colours and reverse video
};
TerminalControls TerminalControlsFromEnvironment();

// While it lives, the terminal on a descriptor reads single keys without echo; the mode it
// found comes back when the guard goes, and also when any signal whose default action ends the
// process does so meanwhile (the process still ends by that signal). Job control works as in a
// full-screen program: on SIGTSTP the mode goes back before the process stops, and on SIGCONT it
// is taken again while the process is in the terminal's foreground (in the background the
// terminal is left to whoever has it). A restore never stops the process for SIGTTOU. The
// signals' previous actions come back with the mode. Move-only: exactly one guard restores; one
// lives at a time.
class TerminalModeGuard {
 public:
  // The guard, or why there is none: ENOTTY when `fd` is no terminal, EBUSY while another
  // guard lives, or the error of setting the mode.
  static HostResult<TerminalModeGuard> ForSingleKeys(int fd);

  // A guard that restores nothing.
  TerminalModeGuard() = default;
  ~TerminalModeGuard();
  TerminalModeGuard(TerminalModeGuard&& other) noexcept;
  TerminalModeGuard& operator=(TerminalModeGuard&& other) noexcept;
  TerminalModeGuard(const TerminalModeGuard&) = delete;
  TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;

  bool Active() const { return active_; }

 private:
  void CatchSignals();
  void ReleaseSignals();
  void Restore();

  bool active_ = false;
  // By signal number: whether the guard caught it, and the action it had before.
  std::array<bool, NSIG> caught_{};
  std::array<struct sigaction, NSIG> previous_actions_{};
};

// Waits for one key on standard input, the terminal in single-key mode meanwhile; what is left
// of a key that sends several bytes (an arrow key) is discarded with it. A standard input that
// the parent made non-blocking is waited on all the same. Returns at once when this process
// is not in the terminal's foreground process group (a background job has no keys to read),
// and when the process is moved there while it waits.
HostResult<HostDone> WaitForKey();

}  // namespace kirvo
