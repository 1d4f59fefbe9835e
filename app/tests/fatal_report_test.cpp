#include "app/fatal_report.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "text/output.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

std::string ReportOf(const FileFailure& failure) {
  CapturedOutput captured;
  OutputWriter out(captured);
  EXPECT_EQ(WriteFatalReport(failure, out, KeyPrompt::Never), ExitStatus::Failure);
  return captured.Bytes();
}

TEST(WriteFatalReport, WritesTheMessageForTheHostError) {
  struct Case {
    int host_error;
    const char* message;
  };
  const Case cases[] = {
      {ENOENT, "File not found"},         {ENOTDIR, "Path not found"},
      {ENAMETOOLONG, "Path not found"},   {ELOOP, "Path not found"},
      {EACCES, "Permission denied"},      {EPERM, "Permission denied"},
      {ENOMEDIUM, "Disk not ready"},      {ENXIO, "Disk not ready"},
      {ENODEV, "Disk not ready"},         {EIO, "Device I/O error"},
      {EBADMSG, "Disk-media error"},      {EUCLEAN, "Disk-media error"},
      {ENOMEM, "Out of memory"},          {0, "Path/File access error"},
      {EISDIR, "Path/File access error"}, {EMFILE, "Path/File access error"},
  };
  for (const Case& c : cases) {
    const std::string report = ReportOf({FileOperation::Open, c.host_error});
    const std::string expected =
        std::string("\r\n") + c.message + " in module KIRVO    at address 1A2F:03C4\r\n";
    EXPECT_EQ(test::Visible(report), test::Visible(expected)) << "errno " << c.host_error;
  }
}

TEST(WriteFatalReport, AddressDependsOnTheOperationOnly) {
  struct Case {
    FileOperation operation;
    const char* address;
  };
  const Case cases[] = {{FileOperation::Open, "1A2F:03C4"}, {FileOperation::Read, "1A2F:0412"}};
  for (const Case& c : cases) {
    for (int host_error : {ENOENT, EIO, 0}) {
      const std::string report = ReportOf({c.operation, host_error});
      EXPECT_TRUE(report.ends_with(std::string(" at address ") + c.address + "\r\n"))
          << test::Visible(report);
    }
  }
}

TEST(WriteFatalReport, StartsOnANewLineAfterEarlierOutput) {
  CapturedOutput captured;
  OutputWriter out(captured);
  out.Write("MEMO     WPM    Memo");
  WriteFatalReport({FileOperation::Read, EIO}, out, KeyPrompt::Never);
  EXPECT_EQ(captured.Bytes().substr(0, 22), "MEMO     WPM    Memo\r\n");
  EXPECT_EQ(out.Column(), 1);
}

}  // namespace
}  // namespace kirvo
