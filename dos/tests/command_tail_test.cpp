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
      // A blank in the directory part belongs to the file spec.
      {{"", "  My Dir/*.wpm"}, "   My Dir\\*.wpm", "My Dir\\*.wpm", 1},
      {{"Memo.wpm\r/h"}, "Memo.wpm\r/h", "Memo.wpm", 0},
      {{"\rMemo.wpm"}, "\rMemo.wpm", "", std::nullopt},
      // After a blank a word of its own: a switch keeps its slash, and a glued one holds no
      // separator of the directory part.
      {{"-x", "memo /?"}, "-x memo /?", "-x", 0},
      {{"-x", "a/b /s /h"}, "-x a\\b /s /h", "-x", 0},
      {{"samples/*.wpm x.y/h"}, "samples\\*.wpm x.y/h", "samples\\*.wpm", 0},
      {{"My Dir/*.wpm x.y/h"}, "My Dir\\*.wpm x.y/h", "My Dir\\*.wpm", 0},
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

struct SpecCase {
  std::vector<std::string_view> arguments;
  std::string text;
  std::string spec_spelling;
  std::string typed_spec;
  std::vector<std::string> spec_rest;  // the pieces after the file spec in its argument
  bool spec_is_option = false;
  std::optional<std::size_t> options_end{};
};

TEST(CommandTailFromArguments, EndsTheFileSpecWhereDosCouldHaveHadABlank) {
  test::ScratchDirectory dir;
  dir.AddFile("My Letter.wpm");
  dir.AddDirectory("My Dir");
  test::CurrentDirectoryGuard here(dir.Path());
  const SpecCase cases[] = {
      // A blank after the name part ends the file spec; the pieces after it are words.
      {{"memo.wpm /s"}, "memo.wpm /s", "memo.wpm", "memo.wpm", {"/s"}},
      {{"*.wpm foo  bar"}, "*.wpm foo bar", "*.wpm", "*.wpm", {"foo", "bar"}},
      {{"No Letter.wpm"}, "No Letter.wpm", "No", "No", {"Letter.wpm"}},
      // Blanks in the directory part belong to it, up to a switch piece.
      {{"My Dir/*.wpm /s"}, "My Dir\\*.wpm /s", "My Dir\\*.wpm", "My Dir/*.wpm", {"/s"}},
      {{"a b/c d/*.wpm"}, "a b\\c d\\*.wpm", "a b\\c d\\*.wpm", "a b/c d/*.wpm", {}},
      {{"a/b c"}, "a\\b c", "a\\b", "a/b", {"c"}},
      {{"/a b.x"}, "\\a b.x", "\\a", "/a", {"b.x"}},  // a path, whose first piece looks like /a
      // So do those of a name that, as typed, is an existing host path.
      {{"My Letter.wpm"}, "My Letter.wpm", "My Letter.wpm", "My Letter.wpm", {}},
      {{"My Letter.wpm /h"}, "My Letter.wpm /h", "My Letter.wpm", "My Letter.wpm", {"/h"}},
      {{"My Dir"}, "My Dir", "My Dir", "My Dir", {}},
      // Glued switches stay in the tail and are cut from the file spec.
      {{"*.wpm/h"}, "*.wpm/h", "*.wpm", "*.wpm", {}},
      {{"a/b c/d.wpm/s"}, "a\\b c\\d.wpm/s", "a\\b c\\d.wpm", "a/b c/d.wpm", {}},
      // A switch word is read as DOS reads it, blanks and all.
      {{"/s x"}, "/s x", "/s", "/s", {}},
      // An argument starting with `-` where the file spec belongs is an option, before `--`.
      {{"-s", "*.wpm"}, "-s *.wpm", "-s", "-s", {}, true},
      {{"-x", "--"}, "-x ", "-x", "-x", {}, true, 1},
      {{"--", "-x.wpm"}, " -x.wpm", "-x.wpm", "-x.wpm", {}, false, 0},
      {{"--", "--help"}, " --help", "--help", "--help", {}, false, 0},
      {{"*.wpm", "--", "-s"}, "*.wpm  -s", "*.wpm", "*.wpm", {}, false, 1},
  };
  for (const SpecCase& c : cases) {
    const CommandTail tail = CommandTailFromArguments(c.arguments);
    const std::string shown = Visible(std::string(c.arguments.front()));
    EXPECT_EQ(tail.text, c.text) << shown;
    EXPECT_EQ(tail.spec_spelling, c.spec_spelling) << shown;
    EXPECT_EQ(tail.typed_spec, c.typed_spec) << shown;
    std::vector<std::string> rest;
    for (const TailWord& word : tail.spec_rest) rest.push_back(word.argument);
    EXPECT_EQ(rest, c.spec_rest) << shown;
    EXPECT_EQ(tail.spec_is_option, c.spec_is_option) << shown;
    EXPECT_EQ(tail.options_end, c.options_end) << shown;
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
