/*
 * Checks the bytes of the fatal report: a line break, a message chosen by the DOS error, the
 * module, an address chosen by the operation that failed, and a line end. The tests pass
 * KeyPrompt::Never so that none of them waits for a key.
 */
#include "app/fatal_report.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/test_support.hpp"
#include "text/output.hpp"

namespace kirvo {
namespace {

// Gives the report as a fresh writer receives it, and checks on the way that the exit status is
// Failure whatever failed.
std::string ReportOf(const FileFailure& failure) {
  CapturedOutput captured;
  OutputWriter out(captured);
  EXPECT_EQ(WriteFatalReport(failure, out, KeyPrompt::Never), ExitStatus::Failure);
  return captured.Bytes();
}

// The operation stays Open, so the address is the same in each row and only the message varies.
// Two errors may share a message, as the last two rows do.
TEST(WriteFatalReport, WritesTheMessageForTheDosError) {
  struct Case {
    DosError error;
    const char* message;
  };
  const Case cases[] = {
      {DosError::FileNotFound, "File not found"},
      {DosError::PathNotFound, "Path not found"},
      {DosError::AccessDenied, "Permission denied"},
      {DosError::DriveNotReady, "Disk not ready"},
      {DosError::GeneralFailure, "Device I/O error"},
      {DosError::DataError, "Disk-media error"},
      {DosError::NotEnoughMemory, "Out of memory"},
      {DosError::InvalidAccess, "Path/File access error"},
      {DosError::TooManyOpenFiles, "Path/File access error"},
  };
  for (const Case& c : cases) {
    const std::string report = ReportOf({FileOperation::Open, c.error});
    const std::string expected =
        std::string("\r\n") + c.message + " in module KIRVO    at address 1A2F:03C4\r\n";
    EXPECT_EQ(test::Visible(report), test::Visible(expected)) << NumberOf(c.error);
  }
}

// Four operations with three errors each make twelve reports. Only the end of each is compared,
// which leaves the message free to change with the error.
TEST(WriteFatalReport, AddressDependsOnTheOperationOnly) {
  struct Case {
    FileOperation operation;
    const char* address;
  };
  const Case cases[] = {{FileOperation::Open, "1A2F:03C4"},
                        {FileOperation::Read, "1A2F:0412"},
                        {FileOperation::Search, "1A2F:0286"},
                        {FileOperation::Memory, "1A2F:0119"}};
  for (const Case& c : cases) {
    for (DosError error :
         {DosError::FileNotFound, DosError::GeneralFailure, DosError::NotEnoughMemory}) {
      const std::string report = ReportOf({c.operation, error});
      EXPECT_TRUE(report.ends_with(std::string(" at address ") + c.address + "\r\n"))
          << test::Visible(report);
    }
  }
}

TEST(WriteFatalReport, StartsOnANewLineAfterEarlierOutput) {
  CapturedOutput captured;
  OutputWriter out(captured);
  out.Write("MEMO     WPM    Memo");
  EXPECT_EQ(
      WriteFatalReport({FileOperation::Read, DosError::GeneralFailure}, out, KeyPrompt::Never),
      ExitStatus::Failure);
  // The earlier text is 20 characters, so with the carriage return and line feed the first 22
  // bytes show that it was kept whole and its line ended before the report.
  EXPECT_EQ(captured.Bytes().substr(0, 22), "MEMO     WPM    Memo\r\n");
  // Column 1 tells EndRun that the line is already closed, so on a terminal it adds no second line
  // end.
  EXPECT_EQ(out.Column(), 1);
}

}  // namespace
}  // namespace kirvo
