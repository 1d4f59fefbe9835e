// Where the listing cannot be delivered: a full device, a reader that has gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::ScratchDirectory;
using test::TestData;

enum class BrokenPipe { EndsTheProcess, Ignored };

// Runs the program on `spec` in `directory` with standard output on `out_fd`; standard
// error is collected. Returns the wait status.
int RunWithOutput(const ScratchDirectory& directory, int out_fd, std::string& err,
                  const char* spec = "*.wpm", BrokenPipe broken_pipe = BrokenPipe::EndsTheProcess,
                  const std::vector<std::string>& environment = {}) {
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    // As a service manager or a CI runner may hand it over: ignored, which exec keeps.
    ::signal(SIGPIPE, broken_pipe == BrokenPipe::Ignored ? SIG_IGN : SIG_DFL);
    if (::chdir(directory.Path().c_str()) != 0) ::_exit(126);
    for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(err_pipe[0]);
    ::execl(KIRVO_BINARY, KIRVO_BINARY, spec, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0) {
    err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

class ListingFolder : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.AddFile("MEMO.WPM", TestData("real/MEMO.WPM")); }
  ScratchDirectory scratch_;
};

TEST_F(ListingFolder, AFullDeviceExitsWithOneLineOnStandardError) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  std::string err;
  int status = RunWithOutput(scratch_, full, err);
  ::close(full);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

TEST_F(ListingFolder, AClosedPipeEndsQuietly) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::close(pipe_fds[0]);  // the reader is gone before anything is written
  std::string err;
  int status = RunWithOutput(scratch_, pipe_fds[1], err);
  ::close(pipe_fds[1]);
  EXPECT_EQ(err, "");
  // Ended by the broken pipe as Linux tools usually are, or by the program on seeing it.
  const bool by_signal = WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE;
  const bool by_exit = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  EXPECT_TRUE(by_signal || by_exit) << "wait status " << status;
}

TEST_F(ListingFolder, AClosedPipeWithTheSignalIgnoredIsAWriteError) {
  struct Case {
    const char* what;
    const char* spec;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"the listing", "*.wpm", {}},
      {"Invalid command", "/x", {}},
      {"Directory not found", "nodir/*.wpm", {}},
      {"the fatal report", "*.wpm",
       test::FaultShimEnvironment(KIRVO_FAULT_SHIM,
                                  {"KIRVO_FAIL_OPEN=MEMO.WPM:" + std::to_string(ENOENT)})},
  };
  for (const Case& c : cases) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    ::close(pipe_fds[0]);
    std::string err;
    int status =
        RunWithOutput(scratch_, pipe_fds[1], err, c.spec, BrokenPipe::Ignored, c.environment);
    ::close(pipe_fds[1]);
    EXPECT_EQ(err, "kirvo: cannot write standard output: Broken pipe\n") << c.what;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2)
        << c.what << ": wait status " << status;
  }
}

}  // namespace
}  // namespace kirvo
