// Where the listing cannot be delivered: a full device, a reader that has gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::BrokenPipe;
using test::ProgramResult;
using test::ScratchDirectory;
using test::Stream;
using test::TestData;

// Runs the program on `spec` in `directory` with standard output as `out` says; standard
// error is collected.
ProgramResult RunWithOutput(const ScratchDirectory& directory, Stream out,
                            const char* spec = "*.wpm",
                            BrokenPipe broken_pipe = BrokenPipe::EndsTheProcess,
                            const std::vector<std::string>& environment = {}) {
  test::ProgramRun run;
  run.arguments = {spec};
  run.directory = directory.Path();
  run.standard_output = out;
  run.broken_pipe = broken_pipe;
  run.environment = environment;
  return test::RunProgram(run);
}

class ListingFolder : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.AddFile("MEMO.WPM", TestData("real/MEMO.WPM")); }
  ScratchDirectory scratch_;
};

TEST_F(ListingFolder, AFullDeviceExitsWithOneLineOnStandardError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  const ProgramResult result = RunWithOutput(scratch_, Stream::FullDevice);
  ASSERT_LT(result.status, 128) << "ended by a signal";
  EXPECT_EQ(result.status, 2);
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

TEST_F(ListingFolder, AClosedPipeEndsQuietly) {
  const ProgramResult result = RunWithOutput(scratch_, Stream::PipeWithoutReader);
  EXPECT_EQ(result.err, "");
  // Ended by the broken pipe as Linux tools usually are, or by the program on seeing it.
  EXPECT_TRUE(result.status == 128 + SIGPIPE || result.status == 0) << "status " << result.status;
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
    const ProgramResult result = RunWithOutput(scratch_, Stream::PipeWithoutReader, c.spec,
                                               BrokenPipe::Ignored, c.environment);
    EXPECT_EQ(result.err, "kirvo: cannot write standard output: Broken pipe\n") << c.what;
    EXPECT_EQ(result.status, 2) << c.what;
  }
}

}  // namespace
}  // namespace kirvo
