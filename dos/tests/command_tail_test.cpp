#include "dos/command_tail.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::Visible;

struct WordCase {
  std::string argument;
  std::string word;
};

class DosWordFromArgument : public testing::TestWithParam<WordCase> {};

TEST_P(DosWordFromArgument, MapsOneArgument) {
  EXPECT_EQ(kirvo::DosWordFromArgument(GetParam().argument), GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, DosWordFromArgument,
    testing::Values(
        // Help in the Linux habit.
        WordCase{"--help", "/?"}, WordCase{"/?", "/?"},
        // Switch words stay as they are.
        WordCase{"/h", "/h"}, WordCase{"/s", "/s"}, WordCase{"/hs", "/hs"}, WordCase{"/x", "/x"},
        WordCase{"/h/s", "/h/s"}, WordCase{"/H/?", "/H/?"}, WordCase{"/a/b", "/a/b"},
        // Plain DOS words, with or without backslashes.
        WordCase{"*.wpm", "*.wpm"}, WordCase{"c:\\wp51\\macros\\*.wpm", "c:\\wp51\\macros\\*.wpm"},
        WordCase{"", ""}, WordCase{"-h", "-h"},
        // Linux paths take backslashes.
        WordCase{"/home/ann/wp/*.wpm", "\\home\\ann\\wp\\*.wpm"},
        WordCase{"macros/*.wpm", "macros\\*.wpm"}, WordCase{"./*.wpm", ".\\*.wpm"},
        WordCase{"/h.wpm", "\\h.wpm"}, WordCase{"/*.wpm", "\\*.wpm"},
        // A shell-expanded name never reads as a switch.
        WordCase{"macros/hello.wpm", "macros\\hello.wpm"},
        WordCase{"macros/sales/*.wpm", "macros\\sales\\*.wpm"},
        // A one-letter name in a plain directory is a path, not a switch.
        WordCase{"macros/h", "macros\\h"},
        // The program's own switches glued to a name part stay switches, in either case.
        WordCase{"*.wpm/h", "*.wpm/h"}, WordCase{"*.wpm/H", "*.wpm/H"},
        WordCase{"*.wpm/?", "*.wpm/?"}, WordCase{"memo.wpm/s/h", "memo.wpm/s/h"},
        WordCase{"dir/memo.wpm/S", "dir\\memo.wpm/S"}, WordCase{"dir/m?/h", "dir\\m?/h"},
        WordCase{"sub/*/h", "sub\\*/h"},
        // Any other letter after a name part names a file or directory in it.
        WordCase{"d.x/a", "d.x\\a"}, WordCase{"D.X/A", "D.X\\A"}, WordCase{"*.wpm/x", "*.wpm\\x"},
        WordCase{"a.b/1", "a.b\\1"},
        // Only a run straight after a name part is glued: here `x` stands between.
        WordCase{"a.b/x/h", "a.b\\x\\h"}, WordCase{"a.b/h/x", "a.b\\h\\x"},
        WordCase{"a.b/s/x/h", "a.b\\s\\x\\h"}));

TEST(DosWordFromArgument, AnExistingHostPathIsNeverReadAsGluedSwitches) {
  test::ScratchDirectory dir;
  dir.AddFile("d.x/h");
  dir.AddFile("m.wpm/s/h");
  dir.AddDirectory("n.wpm/s");
  test::CurrentDirectoryGuard here(dir.Path());
  const WordCase cases[] = {
      {"d.x/h", "d.x\\h"},           // the file h in directory d.x
      {"m.wpm/s/h", "m.wpm\\s\\h"},  // two levels down
      {"n.wpm/s", "n.wpm\\s"},       // a directory
      {"n.wpm/s/h", "n.wpm/s/h"},    // nothing there: the longest run is glued
      {"d.x/s", "d.x/s"},            // nothing there: glued switch
      {"m.wpm/h", "m.wpm/h"},
  };
  for (const WordCase& c : cases) EXPECT_EQ(kirvo::DosWordFromArgument(c.argument), c.word);
  // Found from an absolute path as well.
  const std::string absolute = (dir.Path() / "d.x/h").string();
  EXPECT_EQ(kirvo::DosWordFromArgument(absolute).substr(absolute.size() - 5), "d.x\\h");
}

struct TailCase {
  std::vector<std::string_view> arguments;
  std::string text;
  std::string spec_spelling;
  std::optional<std::size_t> spec_argument;
};

TEST(CommandTailFromArguments, JoinsWordsAndKeepsTheSpecInItsOwnCase) {
  const TailCase cases[] = {
      {{}, "", "", std::nullopt},
      {{"", "  "}, "   ", "", std::nullopt},
      {{"/srv/Macros/*.Wpm", "/h"}, "\\srv\\Macros\\*.Wpm /h", "\\srv\\Macros\\*.Wpm", 0},
      {{"/h", "*.wpm"}, "/h *.wpm", "/h", 0},
      {{"a b", "", "c"}, "a b  c", "a", 0},
      // Glued switches belong to the tail, not to the file spec's spelling.
      {{"Sub/*.Wpm/H/s"}, "Sub\\*.Wpm/H/s", "Sub\\*.Wpm", 0},
      {{"Sub/*.Wpm/x"}, "Sub\\*.Wpm\\x", "Sub\\*.Wpm\\x", 0},
      // The file spec is the first word DOS reads: after leading blanks, up to a blank or a CR.
      {{"", "  My Dir/*.wpm"}, "   My Dir\\*.wpm", "My", 1},
      {{"Memo.wpm\r/h"}, "Memo.wpm\r/h", "Memo.wpm", 0},
      {{"\rMemo.wpm"}, "\rMemo.wpm", "", std::nullopt},
      // Help in the Linux habit: -h and -? only alone, --help anywhere.
      {{"-h"}, "/?", "/?", 0},
      {{"-?"}, "/?", "/?", 0},
      {{"-h", "*.wpm"}, "-h *.wpm", "-h", 0},
      {{"sub/*.wpm", "--help"}, "sub\\*.wpm /?", "sub\\*.wpm", 0},
      // The version only alone; otherwise it is a word like any other.
      {{"*.wpm", "--version"}, "*.wpm --version", "*.wpm", 0},
      {{"-V", "x"}, "-V x", "-V", 0},
  };
  for (const TailCase& c : cases) {
    const CommandTail tail = CommandTailFromArguments(c.arguments);
    EXPECT_EQ(tail.request, TailRequest::Run) << Visible(c.text);
    EXPECT_EQ(tail.text, c.text) << Visible(c.text);
    EXPECT_EQ(tail.spec_spelling, c.spec_spelling) << Visible(c.text);
    EXPECT_EQ(tail.spec_argument, c.spec_argument) << Visible(c.text);
    ASSERT_EQ(tail.words.size(), c.arguments.size()) << Visible(c.text);
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      EXPECT_EQ(tail.words[i].argument, c.arguments[i]);
    }
  }
}

TEST(CommandTailFromArguments, VersionAloneIsARequestOfItsOwn) {
  for (std::string_view argument : {"--version", "-V"}) {
    EXPECT_EQ(CommandTailFromArguments({argument}).request, TailRequest::ShowVersion) << argument;
  }
  EXPECT_EQ(CommandTailFromArguments({"-v"}).request, TailRequest::Run);
}

TEST(CommandTailFromArguments, TakesMainsArgumentsWithoutTheProgramName) {
  const char* argv[] = {"kirvo", "sub/*.wpm", "--help"};
  const CommandTail tail = CommandTailFromArguments(3, argv);
  EXPECT_EQ(tail.text, "sub\\*.wpm /?");
  EXPECT_EQ(tail.words[1].word, "/?");
}

}  // namespace
}  // namespace kirvo
