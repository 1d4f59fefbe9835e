/*
 * Pins the exact wording of the skip reasons and of the line that carries them, with heads built
 * from short byte strings.
 */
#include "archive/skip_reason.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

MacroHead HeadOf(const std::string& bytes) {
  // Zeroed first, so bytes beyond a short input are defined; the min keeps copy_n from reading
  // past its end.
  MacroHead head{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), HeadSize), head.begin());
  return head;
}

TEST(NotAMacroReason, SaysWhatMadeTheFileNoMacro) {
  std::string document = test::MacroFile("x");
  // Offset 9 holds the file type, so this keeps the signature and changes only the type reported.
  document[9] = 10;
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty"},
      {"\xff", "shorter than a macro head (1 byte)"},
      {std::string("\xffWPC\x29\x00\x00\x00\x01", 9), "shorter than a macro head (9 bytes)"},
      {document, "not a macro (WordPerfect file type 10)"},
      {"Sample files for the test", "not a macro (no WordPerfect signature)"},
  };
  for (const auto& [bytes, reason] : cases) {
    EXPECT_EQ(NotAMacroReason(HeadOf(bytes), bytes.size()), reason) << test::Visible(bytes);
  }
}

TEST(SkippedLine, QuotesThePathAsDiagnosticsDo) {
  EXPECT_EQ(SkippedLine("a/b.wpm", "empty"), "skipped 'a/b.wpm': empty");
  // The temporary reason string lives until the full expression ends, long enough for the
  // string_view parameter.
  EXPECT_EQ(SkippedLine("new\nline.wpm", NowhereReason(ENOENT)),
            "skipped $'new\\nline.wpm': a symbolic link that leads nowhere");
  EXPECT_EQ(SkippedLine("f.wpm", SpecialFileReason(HostSpecialFile::Fifo)),
            "skipped 'f.wpm': a FIFO, never opened");
}

}  // namespace
}  // namespace kirvo
