// The directory part of a spec read as DOS reads it: `.` and `..` in the text, trailing dots,
// components cut to 8.3, the user's own spelling first; and the report opens what the search
// found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::RunKirvo;
using test::Visible;

// A listing of these report lines.
std::string Listing(const std::vector<std::string>& lines) {
  // The closing blank line is part of the report: one entry gives the heading, the entry with its
  // line end, then a lone line end.
  std::string listing = test::kHeading;
  for (const std::string& line : lines) listing += line + "\r\n";
  return listing + "\r\n";
}

// The path is expected with its closing backslash and without the pattern, so `NODIR\*.*` is
// reported as `NODIR\`.
std::string DirectoryNotFound(const std::string& file_path) {
  return "Directory not found " + file_path + "\r\n" + test::kUsage;
}

// One row is a tree to build, one spec to run in it and the whole standard output expected; `what`
// only labels a failure.
struct PathCase {
  const char* what;
  std::vector<std::string> macros;  // relative path of each macro; its description is its path
  std::vector<std::string> directories;
  std::string spec;
  std::string out;
};

// `..` cancels the component before it in the text, whether or not that is a directory:
// `NODIR\..\` and `A.WPM\..\` both lead back to the start, while `\..\` has nothing to cancel and
// is not found. `SUBDIRECTORY` is cut to `SUBDIREC` only when no host directory has the full name.
TEST(DosPaths, DirectoryPartIsReadAsDosReadsIt) {
  // `Foo` fits neither twin as typed, and `FOO` wins because `F` (0x46) sorts before `f` (0x66).
  // The literal `SUB\\\\*.*` holds two backslashes, an empty component between them.
  const PathCase cases[] = {
      {"trailing dot of a component",
       {"SUB/A.WPM"},
       {},
       "SUB.\\*.*",
       Listing({"A        WPM    SUB/A.WPM"})},
      {"component cut to 8 characters",
       {"SUBDIREC/A.WPM"},
       {},
       "SUBDIRECTORY\\*.*",
       Listing({"A        WPM    SUBDIREC/A.WPM"})},
      {"extension of a component cut to 3",
       {"S.EXT/A.WPM"},
       {},
       "S.EXTX\\*.*",
       Listing({"A        WPM    S.EXT/A.WPM"})},
      {"`..` after a directory that does not exist",
       {"A.WPM"},
       {},
       "NODIR\\..\\*.*",
       Listing({"A        WPM    A.WPM"})},
      {"`..` after a file", {"A.WPM"}, {}, "A.WPM\\..\\*.*", Listing({"A        WPM    A.WPM"})},
      {"a file in a directory with a dot, in Linux form",
       {"D.X/A"},
       {},
       "D.X/A",
       Listing({"A               D.X/A"})},
      {"a one-letter file that is no switch",
       {"D.X/H"},
       {},
       "D.X/H",
       Listing({"H               D.X/H"})},
      {"the user's spelling first: lowercase twin",
       {"foo/A.WPM", "FOO/B.WPM"},
       {},
       "foo/*.*",
       Listing({"A        WPM    foo/A.WPM"})},
      {"the user's spelling first: uppercase twin",
       {"foo/A.WPM", "FOO/B.WPM"},
       {},
       "FOO/*.*",
       Listing({"B        WPM    FOO/B.WPM"})},
      {"neither twin as typed: the byte-wise smallest",
       {"foo/A.WPM", "FOO/B.WPM"},
       {},
       "Foo/*.*",
       Listing({"B        WPM    FOO/B.WPM"})},
      {"a long host name typed in full, in any case",
       {"LongDirectoryName/A.WPM"},
       {},
       "longdirectoryname/*.*",
       Listing({"A        WPM    LongDirectoryName/A.WPM"})},
      {"a long host name through its alias",
       {"LongDirectoryName/A.WPM"},
       {},
       "LONGDI~1\\*.*",
       Listing({"A        WPM    LongDirectoryName/A.WPM"})},
      {"the long name typed in full wins over its 8.3 cut",
       {"SUBDIRECTORY/A.WPM", "SUBDIREC/B.WPM"},
       {},
       "subdirectory\\*.*",
       Listing({"A        WPM    SUBDIRECTORY/A.WPM"})},
      {"a doubled separator", {"SUB/A.WPM"}, {}, "SUB\\\\*.*", DirectoryNotFound("SUB\\\\")},
      {"`..` above the root", {"A.WPM"}, {}, "\\..\\*.*", DirectoryNotFound("\\..\\")},
      {"a component that is not there", {"A.WPM"}, {}, "NODIR\\*.*", DirectoryNotFound("NODIR\\")},
  };
  for (const PathCase& c : cases) {
    // A fresh directory for each row keeps the trees apart. In a shared one, the `SUBDIRECTORY` of
    // a later row would win over the `SUBDIREC` that the second row expects to reach.
    test::ScratchDirectory dir;
    // With its path as description, a macro shows in the listing which directory it was opened in,
    // which tells `foo` from `FOO`.
    for (const std::string& macro : c.macros) dir.AddFile(macro, test::MacroFile(macro));
    for (const std::string& directory : c.directories) dir.AddDirectory(directory);
    const test::ProgramResult result = RunKirvo(dir.Path(), {c.spec});
    EXPECT_EQ(Visible(result.out), Visible(c.out)) << c.what << ": " << c.spec;
  }
}

}  // namespace
}  // namespace kirvo
