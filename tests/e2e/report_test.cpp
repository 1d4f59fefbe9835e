// The listing as the built program writes it, byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::Console;
using test::ProgramResult;
using test::ProgramRun;
using test::RunKirvo;
using test::RunProgram;
using test::ScratchDirectory;
using test::TestData;
using test::Visible;

using test::kHeading;
const std::string& kPcl = test::kPrinterSetUp;

// Macros and documents as a real macro compiler wrote them, in no particular order on disk.
class MacroFolder : public ::testing::Test {
 protected:
  // The framework builds a new fixture object for each test, so the folder is filled afresh and a
  // file that one test adds or locks never reaches another.
  void SetUp() override {
    // Six of these ten names appear in kAllLines. LETTER.DOC, NOTES.WP, memo.mac and also
    // Report.wpm do not, so a .wpm extension alone earns no line. The mixed case checks that the
    // listing prints names in capitals.
    for (const char* name : {"MEMO.WPM", "envelope.wpm", "SIGNOFF", "Blank.wpm", "Brief.EDM",
                             "LETTER.DOC", "Report.wpm", "NOTES.WP", "Wrap.Wpm", "memo.mac"}) {
      scratch_.AddFile(name, TestData(std::string("real/") + name));
    }
  }

  ProgramResult Run(std::vector<std::string> arguments) const {
    return RunKirvo(scratch_.Path(), std::move(arguments));
  }

  // A run with one file made to fail through the preloaded fault shim.
  ProgramResult RunFailing(const std::string& rule, std::vector<std::string> arguments) const {
    // The rule is a whole NAME=VALUE environment entry, since ExecChild puts each entry into the
    // child's environment as it stands.
    ProgramRun run;
    run.arguments = std::move(arguments);
    run.directory = scratch_.Path();
    run.environment = FaultEnvironment(rule);
    return RunProgram(run);
  }

  static std::vector<std::string> FaultEnvironment(const std::string& rule) {
    // This entry replaces an inherited ASAN_OPTIONS, so the caller's options are appended to keep
    // them: "detect_leaks=0" gives "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0".
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
    return {std::string("LD_PRELOAD=") + KIRVO_FAULT_SHIM, rule, asan};
  }

  ScratchDirectory scratch_;
};

// Sorted by extension, then name: no extension first, then EDM, then WPM.
const std::string kAllLines =
    "SIGNOFF         Sign-off: Yours sincerely\r\n"
    "BRIEF    EDM    Brief an M\xFCller: Gr\xFC\xDF"
    "e aus K\xF6ln\r\n"
    "BLANK    WPM    \r\n"
    "ENVELOPE WPM    Print a No. 10 envelope from the address\r\n"
    "MEMO     WPM    Memo\r\n"
    "WRAP     WPM    ----+----1----+----2----+----3----+----4----\r\n"
    "\r\n";

TEST_F(MacroFolder, ListsTheMacrosForEachSwitchCombination) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // Each row isolates one effect: /h puts the printer set-up first and a form feed last, /s drops
  // the heading, and neither the case nor the order of the switches matters.
  const Case cases[] = {
      {{"*.*"}, kHeading + kAllLines},
      {{"*.*", "/h"}, kPcl + kHeading + kAllLines + "\f"},
      {{"*.*", "/s"}, kAllLines},
      {{"*.*", "/h", "/s"}, kPcl + kAllLines + "\f"},
      {{"*.*", "/S", "/H"}, kPcl + kAllLines + "\f"},
  };
  for (const Case& c : cases) {
    ProgramResult result = Run(c.arguments);
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    // Both sides go through Visible so that a mismatch prints control and Latin-1 bytes as escapes
    // instead of sending them raw to the log.
    EXPECT_EQ(Visible(result.out), Visible(c.expected)) << shown;
    EXPECT_EQ(result.status, 0) << shown;
    EXPECT_EQ(result.err, "") << shown;
  }
}

TEST_F(MacroFolder, SpecNarrowsTheListing) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // "m*.wpm" must leave out memo.mac, and "*" without a dot takes only the name that has no
  // extension, unlike "*.*" above. The blank closing line follows even a single entry.
  const Case cases[] = {
      {{"m*.wpm", "/s"}, "MEMO     WPM    Memo\r\n\r\n"},
      {{"*", "/s"}, "SIGNOFF         Sign-off: Yours sincerely\r\n\r\n"},
      {{"*.edm"},
       kHeading + "BRIEF    EDM    Brief an M\xFCller: Gr\xFC\xDF"
                  "e aus K\xF6ln\r\n\r\n"},
  };
  for (const Case& c : cases) {
    ProgramResult result = Run(c.arguments);
    EXPECT_EQ(Visible(result.out), Visible(c.expected)) << c.arguments[0];
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(MacroFolder, OnlyDocumentsGiveNoMacrosFound) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  // Files match each of these specs, so the search succeeds and only the listing comes out empty.
  // With /h the form feed is still written, but no printer set-up comes before the message.
  const Case cases[] = {
      {{"*.doc"}, "No macros found"},
      {{"*.wp", "/s"}, "No macros found"},
      {{"*.mac", "/h"}, "No macros found\f"},
  };
  for (const Case& c : cases) {
    ProgramResult result = Run(c.arguments);
    EXPECT_EQ(Visible(result.out), Visible(c.expected)) << c.arguments[0];
    EXPECT_EQ(result.status, 1);
  }
}

TEST_F(MacroFolder, AFileThatCannotBeReadEndsInTheFatalReport) {
  // BLANK and ENVELOPE sort before MEMO, so their lines are out before the failure; WRAP sorts
  // after it and must not appear.
  const std::string before = kHeading +
                             "BLANK    WPM    \r\n"
                             "ENVELOPE WPM    Print a No. 10 envelope from the address\r\n";
  struct Case {
    std::string rule;  // of the fault shim, or how the file was made unreadable
    std::string report;
  };
  // Serves both as the label in failure messages and as the marker the loop compares with, so it
  // must differ from every shim rule.
  const std::string kUnreadable = "MEMO.WPM without permissions, for an unprivileged user";
  // The errno picks the wording, while the failing step picks the address: 03C4 for an open, 0412
  // for a read. The last row expects the first row's report from real permissions.
  const Case cases[] = {
      {"KIRVO_FAIL_OPEN=MEMO.WPM:" + std::to_string(EACCES),
       "\r\nPermission denied in module KIRVO    at address 1A2F:03C4\r\n"},
      {"KIRVO_FAIL_OPEN=MEMO.WPM:" + std::to_string(ENOENT),
       "\r\nFile not found in module KIRVO    at address 1A2F:03C4\r\n"},
      {"KIRVO_FAIL_READ=MEMO.WPM:" + std::to_string(EIO),
       "\r\nDevice I/O error in module KIRVO    at address 1A2F:0412\r\n"},
      {kUnreadable, "\r\nPermission denied in module KIRVO    at address 1A2F:03C4\r\n"},
  };
  for (const Case& c : cases) {
    // The report stops at the failing file: no further lines, no closing line, no form feed.
    ProgramResult result;
    if (c.rule == kUnreadable) {
      // The scratch directory starts out closed to other users, so it is opened first; otherwise
      // the directory and not MEMO.WPM would be refused. The file stays locked for the rest of the
      // test, which is why this row comes last.
      scratch_.OpenToOthers();
      std::filesystem::permissions(scratch_.Path() / "MEMO.WPM", std::filesystem::perms::none);
      ProgramRun run;
      run.arguments = {"*.wpm", "/h"};
      run.directory = scratch_.Path();
      // The call rewrites the program and its arguments, so it must come after they are filled in
      // and before the run.
      ASSERT_TRUE(test::RunAsUnprivilegedUser(run)) << "no way to run as an unprivileged user";
      result = RunProgram(run);
    } else {
      result = RunFailing(c.rule, {"*.wpm", "/h"});
    }
    EXPECT_EQ(Visible(result.out), Visible(kPcl + before + c.report)) << c.rule;
    EXPECT_EQ(result.status, 2) << c.rule;
  }
}

TEST_F(MacroFolder, OnATerminalBytesShowAsGlyphsAndTheFatalReportWaitsForAKey) {
  // The explicit lengths keep the zero bytes, at which a plain literal would end. The pieces add
  // up to 10 + 22 + 4 = 36 bytes, the offset where MacroFile also puts the description.
  scratch_.AddFile("ESCAPE.WPM", std::string("\xffWPC\x2e\0\0\0\x01\x01", 10) +
                                     std::string(22, '\0') + std::string("\x24\0\0\0", 4) +
                                     "Bold \x1b on\0");
  ProgramRun run;
  run.arguments = {"*.wpm", "/s"};
  run.directory = scratch_.Path();
  run.console = Console::PseudoTerminal;
  ProgramResult listing = RunProgram(run);
  // Written out by hand: ESC is the only byte that a terminal shows otherwise, as its glyph.
  const std::string shown =
      "BLANK    WPM    \r\n"
      "ENVELOPE WPM    Print a No. 10 envelope from the address\r\n"
      "ESCAPE   WPM    Bold \u2190 on\r\n"
      "MEMO     WPM    Memo\r\n"
      "WRAP     WPM    ----+----1----+----2----+----3----+----4----\r\n"
      "\r\n";
  EXPECT_EQ(Visible(listing.out), Visible(shown));
  EXPECT_EQ(listing.status, 0);

  // The same run is used again with a fault and a key added. RunProgram types the key only after
  // the prompt is out and the terminal has left line mode.
  run.environment = FaultEnvironment("KIRVO_FAIL_OPEN=MEMO.WPM:" + std::to_string(ENOENT));
  run.keys = "x";
  ProgramResult fatal = RunProgram(run);
  // Only the end is compared, because the lines of the files before MEMO.WPM come first.
  EXPECT_TRUE(
      fatal.out.ends_with("\r\nFile not found in module KIRVO    at address 1A2F:03C4\r\n"
                          "Hit any key to return to system\r\n"))
      << Visible(fatal.out);
  EXPECT_EQ(fatal.status, 2);
}

TEST_F(MacroFolder, RedirectedFatalReportDoesNotAskForAKey) {
  ProgramResult result =
      RunFailing("KIRVO_FAIL_OPEN=MEMO.WPM:" + std::to_string(ENOENT), {"memo.wpm", "/s"});
  // The spec matches the failing file alone and /s drops the heading, so the report is the whole
  // output.
  EXPECT_EQ(Visible(result.out),
            Visible("\r\nFile not found in module KIRVO    at address 1A2F:03C4\r\n"));
  EXPECT_EQ(result.status, 2);
}

}  // namespace
}  // namespace kirvo
