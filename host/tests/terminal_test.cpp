/*
 * Checks that a guard switches a terminal to single keys and that the old mode returns on every
 * tested way out: scope end, move, fatal signal and stop. The mode belongs to the terminal and not
 * to a process, so the tests read it back through the slave side, even when a forked child holds
 * the guard. Children are used where a signal ends or stops the process. Signal actions are
 * process-wide, so the test that changes them in this process puts the earlier ones back.
 */
#include "host/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/file_descriptor.hpp"

namespace kirvo {
namespace {

// A pseudo-terminal of the test's own; the guards work on its slave side.
class PseudoTerminal : public ::testing::Test {
 protected:
  // The slave can be opened only after `grantpt` and `unlockpt`. O_NOCTTY keeps it from becoming
  // the controlling terminal of the test process.
  void SetUp() override {
    master_ = FileDescriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master_.IsOpen());
    ASSERT_EQ(::grantpt(master_.Get()), 0);
    ASSERT_EQ(::unlockpt(master_.Get()), 0);
    slave_ = FileDescriptor(::open(::ptsname(master_.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(slave_.IsOpen());
  }

  // Keeps just the two flags of interest, so line mode reads as both bits and single-key mode as
  // 0.
  tcflag_t LocalModes() const {
    termios mode{};
    EXPECT_EQ(::tcgetattr(slave_.Get(), &mode), 0);
    return mode.c_lflag & (ICANON | ECHO);
  }

  // Held open though no test uses it after the setup: closing the master would hang up the slave.
  FileDescriptor master_;
  FileDescriptor slave_;
};

constexpr tcflag_t kLineMode = ICANON | ECHO;

TEST_F(PseudoTerminal, SingleKeysWithoutEchoWhileTheGuardLives) {
  ASSERT_EQ(LocalModes(), kLineMode);
  {
    HostResult<TerminalModeGuard> guard = TerminalModeGuard::ForSingleKeys(slave_.Get());
    ASSERT_TRUE(guard.Ok());
    EXPECT_TRUE(guard.Value().Active());
    EXPECT_EQ(LocalModes(), 0u);
  }
  EXPECT_EQ(LocalModes(), kLineMode);
}

TEST_F(PseudoTerminal, AMovedGuardRestoresOnceWhenTheLastOwnerGoes) {
  TerminalModeGuard outer;
  {
    TerminalModeGuard guard = TerminalModeGuard::ForSingleKeys(slave_.Get()).Value();
    outer = std::move(guard);
    EXPECT_FALSE(guard.Active());
  }
  EXPECT_EQ(LocalModes(), 0u) << "the moved-from guard restored the mode";
  // Assigning an empty guard makes the held one restore at once, before `outer` leaves its scope.
  outer = TerminalModeGuard();
  EXPECT_EQ(LocalModes(), kLineMode);
}

TEST_F(PseudoTerminal, ASecondGuardWhileOneLivesIsRefused) {
  TerminalModeGuard first = TerminalModeGuard::ForSingleKeys(slave_.Get()).Value();
  // It would save the single-key mode and give that back as the terminal's own.
  EXPECT_EQ(TerminalModeGuard::ForSingleKeys(slave_.Get()).Error(), EBUSY);
  // The refused attempt must leave the living guard's mode as it is.
  EXPECT_EQ(LocalModes(), 0u);
  first = TerminalModeGuard();
  EXPECT_EQ(LocalModes(), kLineMode);
}

TEST_F(PseudoTerminal, ASignalDuringTheGuardRestoresTheModeAndStillEndsTheProcess) {
  // Every signal whose default action ends the process, a real-time one among them.
  for (int signal_number :
       {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
        SIGXFSZ, SIGPIPE, SIGIO, SIGPWR, SIGSYS, SIGTRAP, SIGABRT, SIGSEGV, SIGRTMIN + 1}) {
    // One child for each signal, since the signal is meant to end the process that holds the
    // guard.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(signal_number, SIG_DFL);
      const rlimit no_core{0, 0};  // SIGQUIT would leave a core file
      ::setrlimit(RLIMIT_CORE, &no_core);
      TerminalModeGuard guard = TerminalModeGuard::ForSingleKeys(slave_.Get()).Value();
      ::raise(signal_number);
      ::_exit(0);  // the signal was swallowed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
        << "signal " << signal_number << ", wait status " << status;
    EXPECT_EQ(LocalModes(), kLineMode) << "signal " << signal_number;
  }
}

TEST_F(PseudoTerminal, AStopGivesTheModeBackAndTheContinueTakesItAgain) {
  // The pipes keep the two processes in step: the child sends "c" once it runs again, then holds
  // its guard until the parent has looked at the mode and answers "g".
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A process group of its own, with its parent in this session: stop signals stop it.
    ::setpgid(0, 0);
    ::signal(SIGTSTP, SIG_DFL);
    ::signal(SIGCONT, SIG_DFL);
    {
      // The inner block lets the destructor run before `_exit`, which runs none; the last mode
      // check depends on it.
      TerminalModeGuard guard = TerminalModeGuard::ForSingleKeys(slave_.Get()).Value();
      ::raise(SIGTSTP);
      char go = 0;
      if (::write(from_child[1], "c", 1) != 1 || ::read(to_child[0], &go, 1) != 1) ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  int status = 0;
  // WUNTRACED makes the wait return when the child stops; without it the parent would wait for an
  // exit that cannot come before its own SIGCONT.
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << "wait status " << status;
  EXPECT_EQ(LocalModes(), kLineMode) << "stopped in single-key mode";
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  char continued = 0;
  // The mode may be checked only after this byte: `kill` can return before the child has handled
  // SIGCONT.
  ASSERT_EQ(::read(from_child[0], &continued, 1), 1);
  EXPECT_EQ(LocalModes(), 0u) << "continued without the single-key mode";
  ASSERT_EQ(::write(to_child[1], "g", 1), 1);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(LocalModes(), kLineMode);
  ::close(to_child[1]);
  ::close(from_child[0]);
}

// The handler of this test process, to see it come back.
extern "C" void NoteSignal(int) {}

TEST_F(PseudoTerminal, SignalActionsComeBackWhenTheGuardGoes) {
  struct sigaction own {};
  own.sa_handler = NoteSignal;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_int {
  }, saved_hup{};
  ASSERT_EQ(::sigaction(SIGINT, &own, &saved_int), 0);
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &saved_hup), 0);
  // A null new action makes `sigaction` only report the current one.
  auto handler_of = [](int signal_number) {
    struct sigaction now {};
    ::sigaction(signal_number, nullptr, &now);
    return now.sa_handler;
  };
  {
    TerminalModeGuard guard = TerminalModeGuard::ForSingleKeys(slave_.Get()).Value();
    // This shows that the guard had really replaced the handler; otherwise finding it again below
    // would prove nothing.
    EXPECT_NE(handler_of(SIGINT), NoteSignal);
    // What the parent ignores, as nohup does, stays ignored.
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  }
  EXPECT_EQ(handler_of(SIGINT), NoteSignal);
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  ::sigaction(SIGINT, &saved_int, nullptr);
  ::sigaction(SIGHUP, &saved_hup, nullptr);
}

TEST(TerminalModeGuard, IsRefusedOnAFileThatIsNoTerminal) {
  FileDescriptor null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(null.IsOpen());
  EXPECT_EQ(TerminalModeGuard::ForSingleKeys(null.Get()).Error(), ENOTTY);
  // A bad descriptor keeps its own error and is not reported as ENOTTY.
  EXPECT_EQ(TerminalModeGuard::ForSingleKeys(-1).Error(), EBADF);
  EXPECT_FALSE(TerminalModeGuard().Active());
}

}  // namespace
}  // namespace kirvo
