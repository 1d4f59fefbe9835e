/*
 * Runs the report against real files in a scratch directory and compares the exact bytes written.
 * ReportOn looks up a directory entry for each listed text, calls ReportDescriptions with captured
 * output and returns bytes, failure and count together. The cases cover the switch combinations,
 * lists without macros, the count limit, short files and files that are gone. DisplayPartsOf is
 * tested on its own, without files.
 */
#include "report/description_report.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/find.hpp"
#include "dos/session.hpp"
#include "tests/support/test_support.hpp"
#include "text/output.hpp"

namespace kirvo {
namespace {

using test::ScratchDirectory;
using test::TestData;
using test::Visible;

using test::kHeading;
const std::string& kPcl = test::kPrinterSetUp;

// The directory as the directory prefix of a file spec.
std::string DosPathOf(const std::filesystem::path& directory) {
  // The trailing separator lets EntryOf append a file name directly.
  return test::DosPathOf(directory) + "\\";
}

// `macro_count` starts at -1, a value the report does not produce, so a count of 0 shows that the
// call really set it.
struct Report {
  std::string bytes;
  std::optional<FileFailure> failure;
  int macro_count = -1;
};

// The entry of an ordered text ("SIGNOFF.   ", "A.B  ") as the listing pass found it in
// `directory`; an empty reference for a name that is not there, which opens as a file gone.
DosEntryRef EntryOf(DosSession& dos, const std::string& directory, std::string text) {
  // Text of blanks only is erased completely, because `npos + 1` wraps to 0. `SIGNOFF.   ` becomes
  // `SIGNOFF.` here and loses its dot on the next line.
  text.erase(text.find_last_not_of(' ') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  FindRecord record;
  // The search delivers its result through this record, so the address has to be set before
  // FindFirst.
  dos.Find().SetTransferAddress(&record);
  if (dos.Find().FindFirst(directory + text, 0) != 0) return {};
  return dos.Find().EntryOf(record).value_or(DosEntryRef{});
}

// A negative `count` stands for the length of the list; tests pass a number only to make the count
// differ from it.
Report ReportOn(const ScratchDirectory& scratch, const std::vector<std::string>& list, bool hp_mode,
                bool suppress_header, int count = -1) {
  DosSession dos;
  const std::string directory = DosPathOf(scratch.Path());
  std::vector<ListedFile> files;
  // A name that is not found still goes into the list with its empty reference, so the failure
  // arises in the report and not during this preparation.
  for (const std::string& text : list) files.push_back({text, EntryOf(dos, directory, text)});
  CapturedOutput captured;
  OutputWriter out(captured);
  Report report;
  report.failure = ReportDescriptions(
      {count < 0 ? static_cast<int>(list.size()) : count, files, hp_mode, suppress_header}, dos,
      out, report.macro_count);
  report.bytes = captured.Bytes();
  return report;
}

// A folder with real compiled macros and documents, as the search lists them after ordering.
class ReportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some host names are in mixed case while the test lists use uppercase, so the lookup has to
    // go through the DOS names.
    for (const char* name : {"MEMO.WPM", "SIGNOFF", "Blank.wpm", "LETTER.DOC", "Report.wpm",
                             "NOTES.WP", "Brief.EDM", "SHORT.WPM"}) {
      scratch_.AddFile(name, TestData(std::string("real/") + name));
    }
    // Has the same content as MEMO.WPM, which is why both lines in the expected report say `Memo`.
    scratch_.AddFile("A.B", TestData("real/MEMO.WPM"));
    scratch_.AddFile("EMPTY.WPM", "");
  }
  ScratchDirectory scratch_;
};

TEST_F(ReportFolder, WritesOneLinePerMacroForEachSwitchCombination) {
  // Seven entries, of which LETTER.DOC and NOTES.WP are not macros, leaving a count of 5.
  // BLANK.WPM is a macro without a description and must still get its line, ending in the padding.
  const std::vector<std::string> list = {"SIGNOFF.   ", "A.B  ",     "LETTER.DOC", "BRIEF.EDM",
                                         "NOTES.WP ",   "BLANK.WPM", "MEMO.WPM"};
  const std::string lines =
      "SIGNOFF         Sign-off: Yours sincerely\r\n"
      "A        B      Memo\r\n"
      "BRIEF    EDM    Brief an M\xFCller: Gr\xFC\xDF"
      "e aus K\xF6ln\r\n"
      "BLANK    WPM    \r\n"
      "MEMO     WPM    Memo\r\n"
      "\r\n";
  struct Case {
    bool hp_mode;
    bool suppress_header;
    std::string expected;
  };
  const Case cases[] = {
      {false, false, kHeading + lines},
      {true, false, kPcl + kHeading + lines + "\f"},
      {false, true, lines},
      // The printer sequence prints nothing, so the first line keeps its columns.
      {true, true, kPcl + lines + "\f"},
  };
  for (const Case& c : cases) {
    Report report = ReportOn(scratch_, list, c.hp_mode, c.suppress_header);
    EXPECT_EQ(report.failure, std::nullopt);
    EXPECT_EQ(report.macro_count, 5);
    EXPECT_EQ(Visible(report.bytes), Visible(c.expected))
        << "hp " << c.hp_mode << " suppress " << c.suppress_header;
  }
}

TEST_F(ReportFolder, WithoutMacrosWritesOnlyTheClosingText) {
  struct Case {
    std::vector<std::string> list;
    bool hp_mode;
    std::string expected;
  };
  // REPORT.WPM shows that the extension does not make a macro, and EMPTY.WPM that a file of no
  // bytes is passed over and is not a failure. The text has no line end, and in HP mode just the
  // form feed follows.
  const Case cases[] = {
      {{"LETTER.DOC", "NOTES.WP ", "REPORT.WPM", "EMPTY.WPM"}, false, "No macros found"},
      {{"LETTER.DOC", "NOTES.WP ", "REPORT.WPM", "EMPTY.WPM"}, true, "No macros found\f"},
      {{}, false, "No macros found"},
  };
  for (const Case& c : cases) {
    for (bool suppress_header : {false, true}) {
      Report report = ReportOn(scratch_, c.list, c.hp_mode, suppress_header);
      EXPECT_EQ(report.failure, std::nullopt);
      EXPECT_EQ(report.macro_count, 0);
      EXPECT_EQ(Visible(report.bytes), Visible(c.expected));
    }
  }
}

TEST_F(ReportFolder, ListsOnlyTheCountedEntries) {
  // SIGNOFF is a macro too, so only the count of 1 keeps it out of the report.
  Report report = ReportOn(scratch_, {"MEMO.WPM", "SIGNOFF.   "}, false, true, 1);
  EXPECT_EQ(Visible(report.bytes), Visible("MEMO     WPM    Memo\r\n\r\n"));
}

TEST_F(ReportFolder, ShortFileIsReadZeroPadded) {
  // The start byte reads as 0, so the description begins at the signature. The `)` at offset 4 is
  // the end byte, 41, which would allow 40 characters, but a zero stops the text after five.
  Report report = ReportOn(scratch_, {"SHORT.WPM"}, false, true);
  EXPECT_EQ(Visible(report.bytes), Visible("SHORT    WPM    \xFFWPC)\r\n\r\n"));
}

TEST_F(ReportFolder, StopsAtAFileThatCannotBeOpened) {
  for (bool hp_mode : {false, true}) {
    // The missing file stands between two macros: MEMO must already be printed and SIGNOFF must
    // not appear.
    Report report = ReportOn(scratch_, {"MEMO.WPM", "GONE.WPM", "SIGNOFF.   "}, hp_mode, false);
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->operation, FileOperation::Open);
    EXPECT_EQ(report.failure->error, DosError::FileNotFound);
    // Nothing after the failure: no further lines, no closing line, no form feed.
    EXPECT_EQ(Visible(report.bytes),
              Visible((hp_mode ? kPcl : "") + kHeading + "MEMO     WPM    Memo\r\n"));
  }
}

TEST_F(ReportFolder, AFailureBeforeAnyMacroWritesNothing) {
  // HP mode and the heading are both on, yet nothing is written, because LETTER.DOC is no macro
  // and the heading waits for the first one.
  Report report = ReportOn(scratch_, {"LETTER.DOC", "GONE.WPM"}, true, false);
  ASSERT_TRUE(report.failure.has_value());
  EXPECT_EQ(report.bytes, "");
}

TEST(DisplayPartsOf, SplitsAtTheFirstDot) {
  struct Case {
    const char* entry;
    const char* name;
    const char* extension;
  };
  // `A.B.C` splits at the first dot only, so the second dot counts as one of the three extension
  // characters. `X.ABCD` loses its fourth.
  const Case cases[] = {
      {"MEMO.WPM", "MEMO", "WPM"}, {"SIGNOFF.   ", "SIGNOFF", ""}, {"A.B  ", "A", "B"},
      {"AB.CD ", "AB", "CD"},      {"README", "README", ""},       {"X.", "X", ""},
      {"X.ABCD", "X", "ABC"},      {"A.B.C", "A", "B.C"},
  };
  for (const Case& c : cases) {
    DisplayParts parts = DisplayPartsOf(c.entry);
    EXPECT_EQ(parts.name, c.name) << c.entry;
    EXPECT_EQ(parts.extension, c.extension) << c.entry;
  }
}

}  // namespace
}  // namespace kirvo
