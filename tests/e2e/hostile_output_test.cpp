// Standard output that cannot take the listing: a full device, no descriptor at all, a
// reader that stops after one line. A lost listing must never look like a success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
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
using test::ProgramRun;
using test::RunProgram;
using test::ScratchDirectory;
using test::Visible;

enum class StandardOut { Closed, FullDevice };

struct Outcome {
  int status = -1;  // wait status
  std::string err;
};

// Runs the program in `directory` with standard output closed or on /dev/full.
Outcome RunWith(StandardOut out, const ScratchDirectory& directory,
                const std::vector<std::string>& arguments) {
  Outcome outcome;
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return outcome;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    if (::chdir(directory.Path().c_str()) != 0) ::_exit(126);
    if (out == StandardOut::Closed) {
      ::close(STDOUT_FILENO);
    } else {
      int full = ::open("/dev/full", O_WRONLY);
      if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0) ::_exit(125);
    }
    ::dup2(err_pipe[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(KIRVO_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KIRVO_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0) {
    outcome.err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err_pipe[0]);
  ::waitpid(pid, &outcome.status, 0);
  return outcome;
}

// 2,500 macros with long descriptions: a listing of about 240 KB, far more than any output
// buffer or pipe holds, so writing fails in the middle of the run.
class BigListing : public test::SharedScratchTest<BigListing> {
 public:
  static void Fill(ScratchDirectory& dir) {
    const std::string description(80, 'd');
    for (int i = 0; i < 2500; ++i) {
      dir.AddFile("M" + std::to_string(i) + ".WPM", MacroFile(description));
    }
    dir.AddFile("LETTER.DOC", "a document");
  }
};

TEST_F(BigListing, LostOutputExitsWithStatusTwoAndOneLineOnStandardError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  struct Case {
    StandardOut out;
    std::vector<std::string> arguments;
    int error;  // the host error the line names
  };
  const Case cases[] = {
      {StandardOut::FullDevice, {"*.wpm"}, ENOSPC},
      {StandardOut::FullDevice, {"*.wpm", "/h", "/s"}, ENOSPC},
      {StandardOut::FullDevice, {}, ENOSPC},         // help screen
      {StandardOut::FullDevice, {"*.xyz"}, ENOSPC},  // search message
      {StandardOut::FullDevice, {"*.doc"}, ENOSPC},  // "No macros found"
      {StandardOut::Closed, {"*.wpm"}, EBADF},
      {StandardOut::Closed, {}, EBADF},
      {StandardOut::Closed, {"nodir/*.wpm"}, EBADF},
  };
  for (const Case& c : cases) {
    const std::string shown = (c.out == StandardOut::Closed ? "closed: " : "/dev/full: ") +
                              (c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
    Outcome outcome = RunWith(c.out, Shared(), c.arguments);
    ASSERT_TRUE(WIFEXITED(outcome.status)) << shown << ", wait status " << outcome.status;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 2) << shown;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << shown << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(std::strerror(c.error)), std::string::npos)
        << shown << ": " << outcome.err;
  }
}

TEST_F(BigListing, AClosedOutputWritesIntoNoFileOfTheDirectory) {
  // With descriptor 1 closed, the next file or directory opened takes that number; the
  // listing must not end up in it.
  const std::string before = test::ReadFileBytes(Shared().Path() / "M0.WPM");
  Outcome outcome = RunWith(StandardOut::Closed, Shared(), {"m0.wpm"});
  EXPECT_TRUE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 2) << outcome.err;
  EXPECT_EQ(test::ReadFileBytes(Shared().Path() / "M0.WPM"), before);
}

TEST_F(BigListing, AReaderThatStopsAfterOneLineEndsTheRunQuietly) {
  ProgramRun run;
  run.program = "/bin/bash";
  // The program's own status goes to standard error after the pipeline.
  run.arguments = {"-c", "\"$0\" '*.wpm' | head -1; echo \"status ${PIPESTATUS[0]}\" >&2",
                   KIRVO_BINARY};
  run.directory = Shared().Path();
  ProgramResult result = RunProgram(run);
  EXPECT_EQ(Visible(result.out), Visible("FILENAME        MACRO DESCRIPTION\r\n"));
  // Ended by the broken pipe, as Linux tools are, or by the program on seeing it: quietly.
  EXPECT_TRUE(result.err == "status 0\n" || result.err == "status 141\n") << result.err;
}

}  // namespace
}  // namespace kirvo
