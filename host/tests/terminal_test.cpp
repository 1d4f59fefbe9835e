#include "host/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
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

TEST(TerminalModeGuard, IsEmptyOnAFileThatIsNoTerminal) {
  FileDescriptor null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(null.IsOpen());
  EXPECT_FALSE(TerminalModeGuard::ForSingleKeys(null.Get()).Active());
  EXPECT_FALSE(TerminalModeGuard::ForSingleKeys(-1).Active());
}

}  // namespace
}  // namespace kirvo
