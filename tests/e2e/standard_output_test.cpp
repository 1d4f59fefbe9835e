// Standard output as a parent may hand it over: a non-blocking pipe that a slow reader empties,
// a descriptor whose close reports what a write could not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::MacroFile;
using test::ProgramResult;
using test::ScratchDirectory;
using test::Visible;

// 2,400 macros with long descriptions: a listing of about 230 KB, several pipes full.
class LongListing : public test::SharedScratchTest<LongListing> {
 public:
  static void Fill(ScratchDirectory& dir) {
    const std::string description(80, 'd');
    for (int i = 0; i < 2400; ++i) {
      dir.AddFile("M" + std::to_string(i) + ".WPM", MacroFile(description));
    }
  }
};

TEST_F(LongListing, ANonBlockingPipeGetsTheWholeListing) {
  const std::string expected = test::RunKirvo(Shared().Path(), {"*.wpm"}).out;
  ASSERT_GT(expected.size(), 200'000u);

  // A reader slower than the program: nothing is taken until the pipe is full, so the program
  // finds it full at least once.
  test::ProgramRun run;
  run.arguments = {"*.wpm"};
  run.directory = Shared().Path();
  run.standard_output = test::Stream::SlowNonBlockingPipe;
  const ProgramResult result = test::RunProgram(run);

  EXPECT_EQ(result.err, "");
  ASSERT_LT(result.status, 128) << "ended by a signal";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.size(), expected.size());
  EXPECT_TRUE(result.out == expected) << Visible(result.out.substr(0, 200));
}

// Standard error is waited for as standard output is: a non-blocking pipe that a slow reader
// drains gets every diagnostic.
TEST(StandardError, ANonBlockingPipeThatDrainsSlowlyGetsEveryLine) {
  ScratchDirectory scratch;
  constexpr int kPaths = 10'000;
  test::ProgramRun run;
  run.arguments = {"-r"};
  std::string expected;
  for (int i = 0; i < kPaths; ++i) {
    run.arguments.push_back("nosuch" + std::to_string(i));
    expected += "kirvo: '" + run.arguments.back() + "': No such file or directory\n";
  }
  // Several pipes full.
  int probe[2];
  ASSERT_EQ(::pipe2(probe, O_CLOEXEC), 0);
  const int capacity = ::fcntl(probe[0], F_GETPIPE_SZ);
  ::close(probe[0]);
  ::close(probe[1]);
  ASSERT_GT(capacity, 0);
  ASSERT_GT(expected.size(), static_cast<std::size_t>(capacity) * 4);
  run.directory = scratch.Path();
  // Nothing is taken until the pipe is full (a line that does not fit whole waits for room, as
  // writes of a few bytes to a pipe are taken whole or not at all), then a little at a time.
  run.standard_error = test::Stream::SlowNonBlockingPipe;
  const ProgramResult result = test::RunProgram(run);
  ASSERT_LT(result.status, 128) << "ended by a signal";
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.size(), expected.size());
  EXPECT_TRUE(result.err == expected) << Visible(result.err.substr(0, 200));
}

TEST(ClosingStandardOutput, AnErrorThatOnlyTheCloseReportsEndsTheRunWithOneLine) {
  ScratchDirectory scratch;
  scratch.AddFile("MEMO.WPM", MacroFile("Memo"));
  struct Case {
    std::vector<std::string> arguments;
    int error;
  };
  const Case cases[] = {
      {{"*.wpm"}, EIO},     // a listing
      {{"*.wpm"}, ENOSPC},  // a network file system that found the disk full
      {{}, EIO},            // the help screen
      {{"*.xyz"}, EIO},     // a search message
  };
  for (const Case& c : cases) {
    test::ProgramRun run;
    run.arguments = c.arguments;
    run.directory = scratch.Path();
    run.environment = test::FaultShimEnvironment(KIRVO_FAULT_SHIM,
                                                 {"KIRVO_FAIL_CLOSE=1:" + std::to_string(c.error)});
    ProgramResult result = test::RunProgram(run);
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
    EXPECT_FALSE(result.out.empty()) << shown;
    EXPECT_EQ(test::WithoutRepeatedMessages(result.err),
              "kirvo: cannot write standard output: " + std::string(std::strerror(c.error)) + "\n")
        << shown;
    EXPECT_NE(result.status, 0) << shown;
    EXPECT_LT(result.status, 128) << shown << ": ended by a signal";
  }
}

}  // namespace
}  // namespace kirvo
