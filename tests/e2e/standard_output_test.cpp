// Standard output as a parent may hand it over: a non-blocking pipe that a slow reader empties,
// a descriptor whose close reports what a write could not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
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

  int out_pipe[2];
  int err_pipe[2];
  ASSERT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  // The flag belongs to the pipe, so the program sees it as well.
  ASSERT_EQ(::fcntl(out_pipe[1], F_SETFL, O_NONBLOCK), 0);
  const int capacity = ::fcntl(out_pipe[0], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(Shared().Path().c_str()) != 0) ::_exit(126);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::execl(KIRVO_BINARY, KIRVO_BINARY, "*.wpm", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  // A reader slower than the program: nothing is taken until the pipe is full, so the program
  // finds it full at least once.
  int status = 0;
  bool ended = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int queued = 0; queued < capacity && std::chrono::steady_clock::now() < limit;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    ::poll(nullptr, 0, 1);
    if (::ioctl(out_pipe[0], FIONREAD, &queued) != 0) break;
  }
  const std::string out = test::ReadToEnd(out_pipe[0]);
  const std::string err = test::ReadToEnd(err_pipe[0]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  if (!ended) {
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }

  EXPECT_EQ(err, "");
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected) << Visible(out.substr(0, 200));
}

// Standard error is waited for as standard output is: a non-blocking pipe that a slow reader
// drains gets every diagnostic.
TEST(StandardError, ANonBlockingPipeThatDrainsSlowlyGetsEveryLine) {
  ScratchDirectory scratch;
  constexpr int kPaths = 10'000;
  std::vector<std::string> arguments = {KIRVO_BINARY, "-r"};
  std::string expected;
  for (int i = 0; i < kPaths; ++i) {
    arguments.push_back("nosuch" + std::to_string(i));
    expected += "kirvo: '" + arguments.back() + "': No such file or directory\n";
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int err_pipe[2];
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(err_pipe[1], F_SETFL, O_NONBLOCK), 0);
  const int capacity = ::fcntl(err_pipe[0], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  ASSERT_GT(expected.size(), static_cast<std::size_t>(capacity) * 4);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::chdir(scratch.Path().c_str()) != 0) ::_exit(126);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::execv(KIRVO_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  // Nothing is taken until the pipe is full (a line that does not fit whole waits for room, as
  // writes of a few bytes to a pipe are taken whole or not at all), then a little at a time.
  std::string err;
  int status = 0;
  bool ended = false;
  for (int queued = 0; queued < capacity - 512 && !ended;) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    ::poll(nullptr, 0, 1);
    if (::ioctl(err_pipe[0], FIONREAD, &queued) != 0) break;
  }
  std::array<char, 4096> chunk{};
  for (ssize_t n; (n = ::read(err_pipe[0], chunk.data(), chunk.size())) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    err.append(chunk.data(), static_cast<std::size_t>(n));
    ::poll(nullptr, 0, 1);
  }
  ::close(err_pipe[0]);
  if (!ended) {
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(err.size(), expected.size());
  EXPECT_TRUE(err == expected) << Visible(err.substr(0, 200));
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
