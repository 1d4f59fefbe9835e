// The search failures as a user sees them: one fixture directory, a table of specs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::RunKirvo;
using test::ScratchDirectory;
using test::Visible;

using test::kUsage;

class SearchMessages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDirectory();
    dir_->AddFile("sub/LETTER.DOC", "not a macro");
    dir_->AddFile("sub/notes.txt", "plain text");
    dir_->AddFile("sub/.hidden.wpm", "");
    dir_->AddDirectory("sub/X.WPM");
    dir_->AddDirectory("sub/inner");
    dir_->AddDirectory("empty");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static ScratchDirectory* dir_;
};

ScratchDirectory* SearchMessages::dir_ = nullptr;

struct MessageCase {
  std::vector<std::string> arguments;
  std::string out;
  int status;
};

TEST_F(SearchMessages, EachFailureHasItsMessageAndUsageLine) {
  const std::string files_not_found = "Files not found\r\n" + kUsage;
  const std::string file_s_not_found = "File(s) not found\r\n" + kUsage;
  const MessageCase cases[] = {
      // The search ends empty.
      {{"sub/*.wpm"}, files_not_found, 1},  // only a hidden file and a directory match
      {{"sub/*.xyz"}, files_not_found, 1},
      {{"empty/*.*"}, files_not_found, 1},
      {{"sub"}, files_not_found, 1},   // a directory is no ordinary file
      {{"sub/"}, files_not_found, 1},  // empty name part
      {{"sub\\"}, files_not_found, 1},
      {{"c:"}, files_not_found, 1},
      {{"."}, files_not_found, 1},
      {{"sub/inner/.."}, files_not_found, 1},
      // Another drive is an error of its own, reported like an empty search, but the run
      // did not go well (standard error says why).
      {{"d:*.*"}, files_not_found, 2},
      {{"Z:\\x\\*.wpm"}, files_not_found, 2},
      // A name part that is no DOS pattern.
      {{"sub/.wpm"}, file_s_not_found, 1},
      {{"sub/a.b.c"}, file_s_not_found, 1},
      {{"sub/a;b"}, file_s_not_found, 1},
      {{"sub/a+b.wpm"}, file_s_not_found, 1},
      {{"sub/[x].wpm"}, file_s_not_found, 1},
      {{"sub/a\"b"}, file_s_not_found, 1},
      // A directory that does not exist shows the uppercased directory prefix.
      {{"nodir/*.wpm"}, "Directory not found NODIR\\\r\n" + kUsage, 2},
      {{"sub\\nodir\\*.wpm"}, "Directory not found SUB\\NODIR\\\r\n" + kUsage, 2},
      {{"c:nodir\\*.wpm"}, "Directory not found C:NODIR\\\r\n" + kUsage, 2},
      {{"sub/notes.txt/*.*"}, "Directory not found SUB\\NOTES.TXT\\\r\n" + kUsage, 2},
      {{"sub//*.*"}, "Directory not found SUB\\\\\r\n" + kUsage, 2},
      // Switches do not change the search messages.
      {{"nodir/*.wpm", "/h", "/s"}, "Directory not found NODIR\\\r\n" + kUsage, 2},
  };
  for (const MessageCase& c : cases) {
    test::ProgramResult result = RunKirvo(dir_->Path(), c.arguments);
    EXPECT_EQ(result.out, c.out) << c.arguments[0] << " gave " << Visible(result.out);
    EXPECT_EQ(result.status, c.status) << c.arguments[0];
  }
}

TEST_F(SearchMessages, ParentAboveTheRootIsAMissingDirectory) {
  test::ProgramResult result = RunKirvo(dir_->Path(), {"/../*.*"});
  EXPECT_EQ(result.out, "Directory not found \\..\\\r\n" + kUsage) << Visible(result.out);
  EXPECT_EQ(result.status, 2);
}

TEST(SearchLimits, MoreThan2500MatchesEndWithTooManyFilesAlone) {
  for (int files : {2501, 70000}) {
    ScratchDirectory dir;
    for (int i = 0; i < files; ++i) dir.AddFile("F" + std::to_string(i) + ".WPM");
    test::ProgramResult result = RunKirvo(dir.Path(), {"*.wpm"});
    EXPECT_EQ(result.out, "Too many files in directory") << files;
    EXPECT_EQ(result.status, 2);
  }
}

TEST(SearchLimits, Exactly2500MatchesAreListed) {
  ScratchDirectory dir;
  for (int i = 0; i < 2500; ++i) dir.AddFile("F" + std::to_string(i) + ".WPM");
  test::ProgramResult result = RunKirvo(dir.Path(), {"*.wpm"});
  EXPECT_EQ(result.out, "No macros found");
  EXPECT_EQ(result.status, 1);
}

TEST(CommandLineEndings, SwitchFirstIsAnInvalidCommand) {
  ScratchDirectory dir;
  const MessageCase cases[] = {
      {{"/h", "*.wpm"}, "Invalid command\r\n" + kUsage, 2},
      {{"/s"}, "Invalid command\r\n" + kUsage, 2},
  };
  for (const MessageCase& c : cases) {
    test::ProgramResult result = RunKirvo(dir.Path(), c.arguments);
    EXPECT_EQ(result.out, c.out) << Visible(result.out);
    EXPECT_EQ(result.status, c.status);
  }
}

}  // namespace
}  // namespace kirvo
