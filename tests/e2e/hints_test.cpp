// Hints on standard error where a Linux user's words are ignored; standard output and the
// exit status stay exactly those of the run without the hint's cause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::MacroFile;
using test::RunKirvo;
using test::ScratchDirectory;
using test::Visible;

class Hints : public test::SharedScratchTest<Hints> {
 public:
  static void Fill(ScratchDirectory& dir) {
    for (std::string name :
         {"ENVELOPE.WPM", "MEMO.WPM", "SIGNOFF.WPM", "macros/A.WPM", "macros/B.WPM", "it's/C.WPM",
          ".wp/D.WPM", "-dash/E.WPM", "-dash/F.WPM",
          "x\xc2\x9b"
          "1;31mRED.wpm"}) {
      dir.AddFile(name, MacroFile(name));
    }
  }
};

struct HintCase {
  std::vector<std::string> arguments;
  std::string err;
  std::vector<std::string> same_run;  // what the run amounts to on standard output
};

std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& a : arguments) shown += "'" + a + "' ";
  return shown;
}

void ExpectHints(const std::filesystem::path& directory, const std::vector<HintCase>& cases) {
  for (const HintCase& c : cases) {
    test::ProgramResult result = RunKirvo(directory, c.arguments);
    test::ProgramResult same = RunKirvo(directory, c.same_run);
    EXPECT_EQ(test::WithoutRepeatedMessages(result.err), c.err) << Shown(c.arguments);
    EXPECT_EQ(Visible(result.out), Visible(same.out)) << Shown(c.arguments);
    EXPECT_EQ(result.status, same.status) << Shown(c.arguments);
  }
}

TEST_F(Hints, WordsAfterTheSpecThatAreIgnoredAreNamedOnce) {
  const std::string switches = "the switches are /s and /h, after the file spec\n";
  ExpectHints(
      Shared().Path(),
      {
          // An unquoted wildcard that the shell expanded: only the first name is the file spec.
          {{"ENVELOPE.WPM", "MEMO.WPM", "SIGNOFF.WPM"},
           "kirvo: 2 more names after the file spec were ignored; quote the file spec so that "
           "kirvo "
           "expands it: kirvo '*.WPM'\n",
           {"ENVELOPE.WPM"}},
          {{"macros/A.WPM", "macros/B.WPM", "/s"},
           "kirvo: 1 more name after the file spec was ignored; quote the file spec so that kirvo "
           "expands it: kirvo 'macros/*.WPM'\n",
           {"macros/A.WPM", "/s"}},
          // A file spec with wildcards was quoted; the words after it are just extra.
          {{"*.wpm", "notes", "x"},
           "kirvo: 2 more words after the file spec were ignored: 'notes' 'x'\n",
           {"*.wpm"}},
          // Linux-style switches.
          {{"*.wpm", "-s"}, "kirvo: '-s' was ignored; " + switches, {"*.wpm"}},
          {{"*.wpm", "-h", "/s", "-S"},
           "kirvo: '-h' '-S' were ignored; " + switches,
           {"*.wpm", "/s"}},
          {{"MEMO.WPM", "SIGNOFF.WPM", "-s"},
           "kirvo: 1 more name after the file spec was ignored; quote the file spec so that kirvo "
           "expands it: kirvo '*.WPM'\nkirvo: '-s' was ignored; " +
               switches,
           {"MEMO.WPM"}},
          // Switches before the file spec: "Invalid command", and where they go.
          {{"/h", "*.wpm", "-s"},
           "kirvo: the switches go after the file spec: kirvo '*.wpm' /h\n",
           {"/h"}},
          // Those after it too, each once, in the order typed.
          {{"/s", "*.wpm", "/h"},
           "kirvo: the switches go after the file spec: kirvo '*.wpm' /s /h\n",
           {"/h"}},
          {{"/s", "--", "-dash/*.wpm", "/h"},
           "kirvo: the switches go after the file spec: kirvo -- '-dash/*.wpm' /s /h\n",
           {"/h"}},
          // A suggested command works as typed: a spec that starts with `-` follows `--`.
          {{"--", "-dash/E.WPM", "-dash/F.WPM"},
           "kirvo: 1 more name after the file spec was ignored; quote the file spec so that kirvo "
           "expands it: kirvo -- '-dash/*.WPM'\n",
           {"--", "-dash/E.WPM"}},
          // After `--` a word that starts with `-` is the file spec.
          {{"--", "-x.wpm", "-y.wpm"},
           "kirvo: 1 more name after the file spec was ignored; quote the file spec so that kirvo "
           "expands it: kirvo '*.wpm'\n",
           {"--", "-x.wpm"}},
      });
}

TEST_F(Hints, ARunAsAskedForIsSilent) {
  ExpectHints(Shared().Path(), {
                                   {{"*.wpm", "/h", "/s"}, "", {"*.wpm", "/h", "/s"}},
                                   {{"*.wpm", "/S", ""}, "", {"*.wpm", "/S"}},
                                   {{"*.wpm", "/hx"}, "", {"*.wpm", "/h"}},  // holds /H
                                   {{"*.wpm/h"}, "", {"*.wpm/h"}},
                                   {{"MEMO.WPM"}, "", {"MEMO.WPM"}},
                                   {{"*.wpm", "-s", "/?"}, "", {"/?"}},  // help
                                   {{"nodir"}, "", {"nodir"}},
                                   {{"macros/*.xyz"}, "", {"macros/*.xyz"}},
                               });
}

TEST_F(Hints, ASpecThatNamesADirectorySaysHowToListIt) {
  const std::string absolute = (Shared().Path() / "macros").string();
  ExpectHints(
      Shared().Path(),
      {
          {{"macros"},
           "kirvo: 'macros' is a directory; to list its macros: kirvo 'macros/*.wpm'\n",
           {"nodir"}},
          {{"macros/", "/s"},
           "kirvo: 'macros/' is a directory; to list its macros: kirvo 'macros/*.wpm'\n",
           {"nodir"}},
          {{"."}, "kirvo: '.' is a directory; to list its macros: kirvo './*.wpm'\n", {"nodir"}},
          {{absolute},
           "kirvo: '" + absolute + "' is a directory; to list its macros: kirvo '" + absolute +
               "/*.wpm'\n",
           {"nodir"}},
          {{"it's"},
           "kirvo: 'it'\\''s' is a directory; to list its macros: kirvo 'it'\\''s/*.wpm'\n",
           {"nodir"}},
          // A name starting with a dot is no DOS pattern: "File(s) not found", same advice.
          {{".wp"}, "kirvo: '.wp' is a directory; to list its macros: kirvo '.wp/*.wpm'\n", {".x"}},
          {{"--", "-dash"},
           "kirvo: '-dash' is a directory; to list its macros: kirvo -- '-dash/*.wpm'\n",
           {"nodir"}},
      });
}

TEST_F(Hints, ANameNeverDrivesTheTerminal) {
  // U+009B, CSI, written in UTF-8: quoted as every control byte is.
  ExpectHints(Shared().Path(), {
                                   {{"x\xc2\x9b"
                                     "1;31mRED.wpm"},
                                    "kirvo: $'x\\302\\2331;31mRED.wpm' is listed as X_1_31~1.WPM\n",
                                    {"X_1_31~1.WPM"}},
                               });
}

}  // namespace
}  // namespace kirvo
