// A file spec written the DOS way and the Linux way finds the same files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::RunKirvo;
using test::Visible;

// Rows are in name order because all three share the extension WPM. `Envelope.Wpm` fits 8.3 and is
// only put in capitals, while `Long Name Macro.wpm` does not fit: its blanks go, six letters stay
// and `~1` follows, giving LONGNA~1.
const std::string kListing =
    "FILENAME        MACRO DESCRIPTION\r\n"
    "------------    ---------------------------------------\r\n"
    "ENVELOPE WPM    Print a No. 10 envelope from the address\r\n"
    "LONGNA~1 WPM    Insert the standard closing paragraph, the sender's full name, title and "
    "company, then print\r\n"
    "MEMO     WPM    Memo\r\n"
    "\r\n";

TEST(SpecForms, DosAndLinuxFormsListTheSameFiles) {
  test::ScratchDirectory dir;
  // Both directories get the same four files, so one expected listing serves the specs into
  // either; only the second has a blank and needs an alias.
  for (std::string macros : {"macros", "My Macros"}) {
    dir.AddFile(macros + "/memo.wpm", test::TestData("real/MEMO.WPM"));
    dir.AddFile(macros + "/Envelope.Wpm", test::TestData("real/envelope.wpm"));
    dir.AddFile(macros + "/Long Name Macro.wpm", test::TestData("real/LongDesc.wpm"));
    // `c:macros\*.*` matches this document too, yet kListing has no row for it, so that spec also
    // fails if a matching file that is no macro gets listed.
    dir.AddFile(macros + "/letter.doc", test::TestData("real/LETTER.DOC"));
  }
  const std::string absolute = dir.Path().string();
  std::string dos_absolute = "C:" + absolute;
  // With a scratch path such as /tmp/x this yields C:\tmp\x; the `c:` spec below keeps its forward
  // slashes to cover the mixed form.
  for (char& c : dos_absolute) c = c == '/' ? '\\' : c;

  const std::vector<std::string> specs = {
      "macros/*.wpm",
      "macros\\*.wpm",
      "MACROS\\*.WPM",
      "./macros/*.wpm",
      ".\\macros\\*.wpm",
      "C:macros\\*.wpm",
      "c:macros\\*.*",
      "macros/../macros/*.wpm",
      absolute + "/macros/*.wpm",
      absolute + "/MACROS/*.wpm",
      dos_absolute + "\\macros\\*.wpm",
      "c:" + absolute + "/macros/*.wpm",
      "MYMACR~1\\*.wpm",  // a long directory name through its alias
      "my macros/*.wpm",  // a blank in the directory part belongs to it
  };
  for (const std::string& spec : specs) {
    test::ProgramResult result = RunKirvo(dir.Path(), {spec});
    EXPECT_EQ(result.out, kListing) << spec << "\n" << Visible(result.out);
    EXPECT_EQ(result.status, 0) << spec;
  }
}

TEST(SpecForms, OneFileByItsNameInAnyCase) {
  test::ScratchDirectory dir;
  dir.AddFile("macros/memo.wpm", test::TestData("real/MEMO.WPM"));
  const std::string expected =
      "FILENAME        MACRO DESCRIPTION\r\n"
      "------------    ---------------------------------------\r\n"
      "MEMO     WPM    Memo\r\n"
      "\r\n";
  // `memo.wpmx` still finds memo.wpm because an extension counts only up to its third character;
  // in `m?m?.*` the question marks stand for the e and the o.
  for (std::string spec : {"macros/memo.wpm", "MACROS\\MEMO.WPM", "macros/Memo.Wpm",
                           "macros/memo.wpmx", "macros/m?m?.*", "macros/memo*.w*"}) {
    test::ProgramResult result = RunKirvo(dir.Path(), {spec});
    EXPECT_EQ(result.out, expected) << spec << "\n" << Visible(result.out);
  }
}

}  // namespace
}  // namespace kirvo
