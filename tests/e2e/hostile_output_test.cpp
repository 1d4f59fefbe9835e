// Standard output that cannot take the listing: a full device, no descriptor at all, a
// reader that stops after one line. A lost listing must never look like a success.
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
using test::ProgramRun;
using test::RunProgram;
using test::ScratchDirectory;
using test::Visible;

using test::Stream;

// Runs the program in `directory` with standard output closed or on /dev/full.
ProgramResult RunWith(Stream out, const ScratchDirectory& directory,
                      const std::vector<std::string>& arguments) {
  ProgramRun run;
  run.arguments = arguments;
  run.directory = directory.Path();
  run.standard_output = out;
  return RunProgram(run);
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
    Stream out;
    std::vector<std::string> arguments;
    int error;  // the host error the line names
  };
  const Case cases[] = {
      {Stream::FullDevice, {"*.wpm"}, ENOSPC},  {Stream::FullDevice, {"*.wpm", "/h", "/s"}, ENOSPC},
      {Stream::FullDevice, {}, ENOSPC},         // help screen
      {Stream::FullDevice, {"*.xyz"}, ENOSPC},  // search message
      {Stream::FullDevice, {"*.doc"}, ENOSPC},  // "No macros found"
      {Stream::Closed, {"*.wpm"}, EBADF},       {Stream::Closed, {}, EBADF},
      {Stream::Closed, {"nodir/*.wpm"}, EBADF},
  };
  for (const Case& c : cases) {
    const std::string shown = (c.out == Stream::Closed ? "closed: " : "/dev/full: ") +
                              (c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
    ProgramResult outcome = RunWith(c.out, Shared(), c.arguments);
    ASSERT_LT(outcome.status, 128) << shown << ": ended by a signal";
    EXPECT_EQ(outcome.status, 2) << shown;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << shown << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(std::strerror(c.error)), std::string::npos)
        << shown << ": " << outcome.err;
  }
}

TEST_F(BigListing, AClosedOutputWritesIntoNoFileOfTheDirectory) {
  // With descriptor 1 closed, the next file or directory opened takes that number; the
  // listing must not end up in it.
  const std::string before = test::ReadFileBytes(Shared().Path() / "M0.WPM");
  ProgramResult outcome = RunWith(Stream::Closed, Shared(), {"m0.wpm"});
  EXPECT_EQ(outcome.status, 2) << outcome.err;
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
