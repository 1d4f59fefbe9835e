// The wait for a key after the fatal report gives the terminal back as it found it, also when
// Ctrl-C or a signal ends the wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cerrno>
#include <string>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::Console;
using test::ProgramResult;
using test::ProgramRun;
using test::RunProgram;
using test::ScratchDirectory;
using test::Visible;

constexpr unsigned long kLineModes = ICANON | ECHO;

TEST(KeyWait, TheTerminalGetsItsModeBackHoweverTheWaitEnds) {
  ScratchDirectory scratch;
  scratch.AddFile("MEMO.WPM", test::MacroFile("Memo"));
  struct Case {
    const char* what;
    std::string keys;
    int signal;
    int status;  // 128 + the signal that ends the program
  };
  const Case cases[] = {
      {"a key", "x", 0, 2},  // the fatal report's status
      {"Ctrl-C", "\x03", 0, 128 + SIGINT},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.arguments = {"*.wpm"};
    run.directory = scratch.Path();
    run.console = Console::PseudoTerminal;
    run.environment = test::FaultShimEnvironment(
        KIRVO_FAULT_SHIM, {"KIRVO_FAIL_OPEN=MEMO.WPM:" + std::to_string(ENOENT)});
    run.keys = c.keys;
    run.signal = c.signal;
    ProgramResult result = RunProgram(run);
    EXPECT_TRUE(result.out.ends_with("Hit any key to return to system\r\n"))
        << c.what << ": " << Visible(result.out);
    EXPECT_EQ(result.status, c.status) << c.what;
    ASSERT_EQ(result.terminal_modes_before & kLineModes, ICANON) << c.what;
    EXPECT_EQ(result.terminal_modes_after & kLineModes, result.terminal_modes_before & kLineModes)
        << c.what << ": the terminal was left out of line mode";
  }
}

}  // namespace
}  // namespace kirvo
