// The command line as a Linux user types it: the version, help words, switches glued to a
// path and paths that only look like glued switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::kHeading;
using test::kUsage;
using test::MacroFile;
using test::RunKirvo;
using test::ScratchDirectory;
using test::Shown;
using test::Visible;

TEST(Version, AloneItPrintsTheProjectVersionWithALinuxLineEnd) {
  ScratchDirectory dir;
  for (std::string option : {"--version", "-V"}) {
    test::ProgramResult result = RunKirvo(dir.Path(), {option});
    EXPECT_EQ(result.out, "kirvo " KIRVO_VERSION "\n") << option << ": " << Visible(result.out);
    EXPECT_EQ(result.status, 0) << option;
    EXPECT_EQ(result.err, "") << option;
  }
}

TEST(Version, TheManualPageNamesTheSameVersion) {
  const std::string manual = test::ReadFileBytes(KIRVO_TEST_DATA "/../../kirvo.1");
  EXPECT_NE(manual.find("\"kirvo " KIRVO_VERSION "\""), std::string::npos);
}

struct Case {
  std::vector<std::string> arguments;
  std::string out;
  int status;
};

TEST(LinuxOptions, NotAloneTheyAreNoFileSpec) {
  ScratchDirectory dir;
  dir.AddFile("MEMO.WPM", MacroFile("Memo"));
  const Case cases[] = {
      // Where the file spec belongs they are a usage error, with nothing on standard output.
      {{"-V", "*.wpm"}, "", 2},
      {{"-h", "*.wpm"}, "", 2},
      // After the file spec they are ignored, as any other word.
      {{"*.wpm", "--version"}, kHeading + "MEMO     WPM    Memo\r\n\r\n", 0},
  };
  for (const Case& c : cases) {
    test::ProgramResult result = RunKirvo(dir.Path(), c.arguments);
    EXPECT_EQ(Visible(result.out), Visible(c.out)) << Shown(c.arguments);
    EXPECT_EQ(result.status, c.status) << Shown(c.arguments);
  }
}

TEST(GluedSwitches, OnlyTheProgramsOwnLettersAfterANamePartAreSwitches) {
  ScratchDirectory dir;
  dir.AddFile("D.X/A", MacroFile("a in d.x"));
  dir.AddFile("d.y/h", MacroFile("h in d.y"));
  dir.AddFile("macros/h", MacroFile("h in macros"));
  dir.AddFile("MEMO.WPM", MacroFile("Memo"));
  const Case cases[] = {
      // Not a switch letter: the file A in the directory D.X, searched and opened there.
      {{"D.X/A"}, kHeading + "A               a in d.x\r\n\r\n", 0},
      {{"d.x/a", "/s"}, "A               a in d.x\r\n\r\n", 0},
      // A switch letter, but the whole argument names a file: the user meant the path.
      {{"d.y/h", "/s"}, "H               h in d.y\r\n\r\n", 0},
      // No name part before it: a path.
      {{"macros/h", "/s"}, "H               h in macros\r\n\r\n", 0},
      // A glued switch: it counts, and is cut from the file spec, which it would otherwise
      // turn into a directory *.WPM.
      {{"*.wpm/s"}, "MEMO     WPM    Memo\r\n\r\n", 0},
      {{"*.wpm/h"}, test::kPrinterSetUp + kHeading + "MEMO     WPM    Memo\r\n\r\n\f", 0},
  };
  for (const Case& c : cases) {
    test::ProgramResult result = RunKirvo(dir.Path(), c.arguments);
    EXPECT_EQ(Visible(result.out), Visible(c.out)) << Shown(c.arguments);
    EXPECT_EQ(result.status, c.status) << Shown(c.arguments);
  }
}

struct FullCase {
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
  int status;
};

// A blank inside an argument starts a word of its own, as in the DOS tail: a switch glued to the
// word after it counts and leaves the file spec alone, and `/?` after it shows help whatever
// comes first.
TEST(BlanksInAnArgument, TheWordAfterABlankIsReadAsDosReadsIt) {
  ScratchDirectory dir;
  dir.AddFile("samples/MEMO.WPM", MacroFile("Memo"));
  const std::string help = test::TestData("help-screen.txt");
  const std::string memo = kHeading + "MEMO     WPM    Memo\r\n\r\n\f";
  const FullCase cases[] = {
      {{"samples/*.wpm x.y/h"}, test::kPrinterSetUp + memo, "", 0},
      {{"samples/*.wpm", "x.y/h"}, test::kPrinterSetUp + memo, "", 0},
      {{"-x", "memo /?"}, help, "", 0},
      {{"-x", "/?"}, help, "", 0},
      {{"memo /?"}, help, "", 0},
  };
  for (const FullCase& c : cases) {
    test::ProgramResult result = RunKirvo(dir.Path(), c.arguments);
    EXPECT_EQ(Visible(result.out), Visible(c.out)) << Shown(c.arguments);
    EXPECT_EQ(result.err, c.err) << Shown(c.arguments);
    EXPECT_EQ(result.status, c.status) << Shown(c.arguments);
  }
}

}  // namespace
}  // namespace kirvo
