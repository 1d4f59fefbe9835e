// The wait for a key after the fatal report gives the terminal back as it found it, also when
// Ctrl-C, a signal or job control ends or interrupts the wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::AfterStop;
using test::Blocking;
using test::Console;
using test::Job;
using test::ProgramResult;
using test::ProgramRun;
using test::RunProgram;
using test::ScratchDirectory;
using test::Visible;

constexpr unsigned long kLineModes = ICANON | ECHO;

// A run that ends in the fatal report on a pseudo-terminal, so that it waits for a key.
ProgramRun FatalReportRun(const ScratchDirectory& scratch) {
  ProgramRun run;
  run.arguments = {"*.wpm"};
  run.directory = scratch.Path();
  run.console = Console::PseudoTerminal;
  run.environment = test::FaultShimEnvironment(
      KIRVO_FAULT_SHIM, {"KIRVO_FAIL_OPEN=MEMO.WPM:" + std::to_string(ENOENT)});
  return run;
}

TEST(KeyWait, TheTerminalGetsItsModeBackHoweverTheWaitEnds) {
  ScratchDirectory scratch;
  scratch.AddFile("MEMO.WPM", test::MacroFile("Memo"));
  struct Case {
    const char* what;
    std::string keys;
    int signal;
    int status;  // 128 + the signal that ends the program
    Blocking terminal = Blocking::Yes;
  };
  const Case cases[] = {
      {"a key", "x", 0, 2},  // the fatal report's status
      {"Ctrl-C", "\x03", 0, 128 + SIGINT},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
      {"SIGUSR1", "", SIGUSR1, 128 + SIGUSR1},
      {"SIGALRM", "", SIGALRM, 128 + SIGALRM},
      // A terminal that the parent made non-blocking has no key at once: the wait still waits.
      {"SIGTERM on a non-blocking terminal", "", SIGTERM, 128 + SIGTERM, Blocking::No},
      {"a key on a non-blocking terminal", "x", 0, 2, Blocking::No},
  };
  for (const Case& c : cases) {
    ProgramRun run = FatalReportRun(scratch);
    run.keys = c.keys;
    run.signal = c.signal;
    run.terminal = c.terminal;
    run.limit = std::chrono::seconds(20);
    ProgramResult result = RunProgram(run);
    EXPECT_TRUE(result.out.ends_with("Hit any key to return to system\r\n"))
        << c.what << ": " << Visible(result.out);
    EXPECT_EQ(result.status, c.status) << c.what;
    ASSERT_EQ(result.terminal_modes_before & kLineModes, ICANON) << c.what;
    EXPECT_EQ(result.terminal_modes_after & kLineModes, result.terminal_modes_before & kLineModes)
        << c.what << ": the terminal was left out of line mode";
  }
}

TEST(KeyWait, TakesOneKeyAndLeavesNoBytesOfItToTheShell) {
  ScratchDirectory scratch;
  scratch.AddFile("MEMO.WPM", test::MacroFile("Memo"));
  for (const std::string keys : {"x", "\x1b[A", "\x1b[15~"}) {  // a letter, up, F5
    ProgramRun run = FatalReportRun(scratch);
    run.job = Job::Foreground;
    run.keys = keys;
    run.limit = std::chrono::seconds(20);
    ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.status, 2) << Visible(keys);
    ASSERT_TRUE(result.unread_input_bytes.has_value()) << Visible(keys);
    EXPECT_EQ(*result.unread_input_bytes, 0u) << Visible(keys) << ": the shell would read the rest";
  }
}

TEST(KeyWait, JobControlFindsTheTerminalInLineModeWheneverTheShellHasIt) {
  ScratchDirectory scratch;
  scratch.AddFile("MEMO.WPM", test::MacroFile("Memo"));
  struct Case {
    const char* what;
    Job job;
    std::string keys;  // at the first wait
    int signal;        // then
    AfterStop after_stop;
    std::string keys_after_stop;  // once it waits again
    int status;
  };
  const Case cases[] = {
      // The shell takes the terminal back and sets its own mode, then gives it back: the
      // single-key mode must be taken again (a key without Enter ends the wait).
      {"Ctrl-Z, fg, a key", Job::Foreground, "\x1a", 0, AfterStop::Foreground, "x", 2},
      {"SIGTSTP, fg, a key", Job::Foreground, "", SIGTSTP, AfterStop::Foreground, "x", 2},
      // `kill %1` on the stopped job: SIGTERM and SIGCONT while it is in the background.
      {"Ctrl-Z, kill %1", Job::Foreground, "\x1a", 0, AfterStop::Terminate, "", 128 + SIGTERM},
      // Continued in the background: nobody can press a key for it, so it ends as after one.
      {"Ctrl-Z, bg", Job::Foreground, "\x1a", 0, AfterStop::Background, "", 2},
      {"started in the background", Job::Background, "", 0, AfterStop::Foreground, "", 2},
  };
  for (const Case& c : cases) {
    ProgramRun run = FatalReportRun(scratch);
    run.job = c.job;
    run.keys = c.keys;
    run.signal = c.signal;
    run.after_stop = c.after_stop;
    run.keys_after_stop = c.keys_after_stop;
    // A process stopped for good would hold the run: such a hang fails the row, soon.
    run.limit = std::chrono::seconds(10);
    ProgramResult result = RunProgram(run);
    EXPECT_TRUE(result.out.ends_with("Hit any key to return to system\r\n"))
        << c.what << ": " << Visible(result.out);
    EXPECT_EQ(result.status, c.status) << c.what;
    ASSERT_EQ(result.terminal_modes_before & kLineModes, ICANON) << c.what;
    const bool stops = c.job == Job::Foreground;
    ASSERT_EQ(result.terminal_modes_while_stopped.has_value(), stops) << c.what;
    if (stops) {
      EXPECT_EQ(*result.terminal_modes_while_stopped & kLineModes, ICANON)
          << c.what << ": stopped with the terminal out of line mode";
    }
    EXPECT_EQ(result.terminal_modes_after & kLineModes, ICANON)
        << c.what << ": the terminal was left out of line mode";
  }
}

}  // namespace
}  // namespace kirvo
