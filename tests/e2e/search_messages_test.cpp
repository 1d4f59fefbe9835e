// The search failures as a user sees them: one fixture directory, a table of specs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::RunKirvo;
using test::ScratchDirectory;
using test::Visible;

using test::kUsage;

class SearchMessages : public test::SharedScratchTest<SearchMessages> {
 public:
  static void Fill(ScratchDirectory& dir) {
    dir.AddFile("sub/LETTER.DOC", "not a macro");
    dir.AddFile("sub/notes.txt", "plain text");
    dir.AddFile("sub/.hidden.wpm", "");
    dir.AddDirectory("sub/X.WPM");
    dir.AddDirectory("sub/inner");
    dir.AddDirectory("empty");
  }
};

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
    test::ProgramResult result = RunKirvo(Shared().Path(), c.arguments);
    EXPECT_EQ(result.out, c.out) << c.arguments[0] << " gave " << Visible(result.out);
    EXPECT_EQ(result.status, c.status) << c.arguments[0];
  }
}

TEST_F(SearchMessages, ParentAboveTheRootIsAMissingDirectory) {
  test::ProgramResult result = RunKirvo(Shared().Path(), {"/../*.*"});
  EXPECT_EQ(result.out, "Directory not found \\..\\\r\n" + kUsage) << Visible(result.out);
  EXPECT_EQ(result.status, 2);
}

// A directory that cannot be read is not an empty one: the same message on standard output,
// but status 2 and the reason on standard error.
TEST(UnreadableDirectory, SaysFilesNotFoundWithStatusTwoAndTheReason) {
  ScratchDirectory dir;
  for (const char* name : {"q/a.wpm", "p/sub/a.wpm", "io/a.wpm", "nx/a.wpm", "empty/a.doc"}) {
    dir.AddFile(name, test::MacroFile(name));
  }
  namespace fs = std::filesystem;
  // Open to the unprivileged user the permission rows run as.
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.Path() / "q", fs::perms::none);
  fs::permissions(dir.Path() / "p", fs::perms::owner_read | fs::perms::group_read |
                                        fs::perms::others_read);  // readable, not searchable
  const std::string files_not_found = "Files not found\r\n" + kUsage;

  enum class As { Caller, Unprivileged };
  struct Case {
    std::string spec;
    As as;
    std::string fault;  // a rule of the fault shim, or none
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"q/*.wpm", As::Unprivileged, "", "kirvo: cannot read directory 'q/': Permission denied\n",
       2},
      {"p/sub/*.wpm", As::Unprivileged, "",
       "kirvo: cannot read directory 'p/sub/': Permission denied\n", 2},
      {"q/*.wpm", As::Caller, "KIRVO_FAIL_OPEN=q:13",
       "kirvo: cannot read directory 'q/': Permission denied\n", 2},
      {"io/*.wpm", As::Caller, "KIRVO_FAIL_LIST=io:5",
       "kirvo: cannot read directory 'io/': Input/output error\n", 2},
      {"io/a.wpm", As::Caller, "KIRVO_FAIL_LIST=io:5",
       "kirvo: cannot read directory 'io/': Input/output error\n", 2},
      {"nx/*.wpm", As::Caller, "KIRVO_FAIL_LIST=nx:6",
       "kirvo: cannot read directory 'nx/': No such device or address\n", 2},
      {"d:*.*", As::Caller, "", "kirvo: no drive 'D:'; C: is the only drive, its root is /\n", 2},
      // A directory read without trouble that holds no match stays at 1, quietly.
      {"empty/*.wpm", As::Caller, "", "", 1},
      {"empty/*.wpm", As::Caller, "KIRVO_FAIL_LIST=io:5", "", 1},
  };
  for (const Case& c : cases) {
    test::ProgramRun run;
    run.arguments = {c.spec};
    run.directory = dir.Path();
    if (!c.fault.empty()) run.environment = test::FaultShimEnvironment(KIRVO_FAULT_SHIM, {c.fault});
    if (c.as == As::Unprivileged && !test::RunAsUnprivilegedUser(run)) {
      ADD_FAILURE() << "no way to run as an unprivileged user: " << c.spec;
      continue;
    }
    const test::ProgramResult result = test::RunProgram(run);
    EXPECT_EQ(Visible(result.out), Visible(files_not_found)) << c.spec << " " << c.fault;
    // Redirected, the message is repeated on standard error before the reason.
    EXPECT_EQ(result.err, "kirvo: Files not found\n" + c.err) << c.spec << " " << c.fault;
    EXPECT_EQ(result.status, c.status) << c.spec << " " << c.fault;
  }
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
