// The terminal: whether a standard stream is one, its mode during the key wait, the key wait.
#pragma once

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
// found comes back when the guard goes, and also when SIGINT, SIGQUIT, SIGTERM or SIGHUP ends
// the process meanwhile (the process still ends by that signal). The signals' previous actions
// come back with the mode. Move-only: exactly one guard restores; one lives at a time.
class TerminalModeGuard {
 public:
  // An empty guard, which restores nothing, when `fd` is no terminal or its mode cannot be set.
  static TerminalModeGuard ForSingleKeys(int fd);

  TerminalModeGuard() = default;
  ~TerminalModeGuard();
  TerminalModeGuard(TerminalModeGuard&& other) noexcept;
  TerminalModeGuard& operator=(TerminalModeGuard&& other) noexcept;
  TerminalModeGuard(const TerminalModeGuard&) = delete;
  TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;

  bool Active() const { return active_; }

 private:
  void Restore();

  bool active_ = false;
};

// Waits for one key on standard input, the terminal in single-key mode meanwhile.
void WaitForKey();

}  // namespace kirvo
