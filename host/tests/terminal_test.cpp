#include "host/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <utility>

#include "host/file_descriptor.hpp"

namespace kirvo {
namespace {

// A pseudo-terminal of the test's own; the guards work on its slave side.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = FileDescriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master_.IsOpen());
    ASSERT_EQ(::grantpt(master_.Get()), 0);
    ASSERT_EQ(::unlockpt(master_.Get()), 0);
    slave_ = FileDescriptor(::open(::ptsname(master_.Get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(slave_.IsOpen());
  }

  tcflag_t LocalModes() const {
    termios mode{};
    EXPECT_EQ(::tcgetattr(slave_.Get(), &mode), 0);
    return mode.c_lflag & (ICANON | ECHO);
  }

  FileDescriptor master_;
  FileDescriptor slave_;
};

constexpr tcflag_t kLineMode = ICANON | ECHO;

TEST_F(PseudoTerminal, SingleKeysWithoutEchoWhileTheGuardLives) {
  ASSERT_EQ(LocalModes(), kLineMode);
  {
    TerminalModeGuard guard = TerminalModeGuard::ForSingleKeys(slave_.Get());
    EXPECT_TRUE(guard.Active());
    EXPECT_EQ(LocalModes(), 0u);
  }
  EXPECT_EQ(LocalModes(), kLineMode);
}

TEST_F(PseudoTerminal, AMovedGuardRestoresOnceWhenTheLastOwnerGoes) {
  TerminalModeGuard outer;
  {
    TerminalModeGuard guard = TerminalModeGuard::ForSingleKeys(slave_.Get());
    outer = std::move(guard);
    EXPECT_FALSE(guard.Active());
  }
  EXPECT_EQ(LocalModes(), 0u) << "the moved-from guard restored the mode";
  outer = TerminalModeGuard();
  EXPECT_EQ(LocalModes(), kLineMode);
}

TEST_F(PseudoTerminal, ASecondGuardWhileOneLivesIsEmpty) {
  TerminalModeGuard first = TerminalModeGuard::ForSingleKeys(slave_.Get());
  {
    // It would save the single-key mode and give that back as the terminal's own.
    TerminalModeGuard second = TerminalModeGuard::ForSingleKeys(slave_.Get());
    EXPECT_FALSE(second.Active());
  }
  EXPECT_EQ(LocalModes(), 0u);
  first = TerminalModeGuard();
  EXPECT_EQ(LocalModes(), kLineMode);
}

TEST_F(PseudoTerminal, ASignalDuringTheGuardRestoresTheModeAndStillEndsTheProcess) {
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(signal_number, SIG_DFL);
      const rlimit no_core{0, 0};  // SIGQUIT would leave a core file
      ::setrlimit(RLIMIT_CORE, &no_core);
      TerminalModeGuard guard = TerminalModeGuard::ForSingleKeys(slave_.Get());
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
  auto handler_of = [](int signal_number) {
    struct sigaction now {};
    ::sigaction(signal_number, nullptr, &now);
    return now.sa_handler;
  };
  {
    TerminalModeGuard guard = TerminalModeGuard::ForSingleKeys(slave_.Get());
    EXPECT_NE(handler_of(SIGINT), NoteSignal);
    // What the parent ignores, as nohup does, stays ignored.
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  }
  EXPECT_EQ(handler_of(SIGINT), NoteSignal);
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  ::sigaction(SIGINT, &saved_int, nullptr);
  ::sigaction(SIGHUP, &saved_hup, nullptr);
}

TEST(TerminalModeGuard, IsEmptyOnAFileThatIsNoTerminal) {
  FileDescriptor null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(null.IsOpen());
  EXPECT_FALSE(TerminalModeGuard::ForSingleKeys(null.Get()).Active());
  EXPECT_FALSE(TerminalModeGuard::ForSingleKeys(-1).Active());
}

}  // namespace
}  // namespace kirvo
