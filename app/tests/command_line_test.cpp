/*
 * Checks how a command tail becomes the run state: ReadCommandTail trims and uppercases the raw
 * text, DirectoryPrefix cuts the directory from a file spec, and ParseCommandLine either fills a
 * RunState or returns the ending that stops the run. The ParseCommandLine tests give each case a
 * fresh state from StartRun and its own captured output, so nothing carries over between cases.
 * Tails are built in two ways, from bare text through TailOf or from an argument list through
 * CommandTailFromArguments, and a switch glued to the file spec comes out differently in the two.
 */
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "app/run_driver.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::Visible;

// Sets the text alone; the other fields of the tail, typed_spec among them, keep their defaults,
// so the parser has only the text to go by.
CommandTail TailOf(std::string text) {
  CommandTail tail;
  tail.text = std::move(text);
  return tail;
}

// The case with a zero passes its length, 8: five characters of a.wpm, the zero and the two of /h.
// Without the length the string would end at the zero and the case would test a plain a.wpm.
// Blanks at the end are kept; only those in front go.
TEST(ReadCommandTail, DropsLeadingBlanksStopsAtCarriageReturnOrZeroAndUppercases) {
  struct Case {
    std::string raw;
    std::string read;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  *.wpm /h  ", "*.WPM /H  "},
      {"\t*.wpm", "\t*.WPM"},  // only blanks are skipped
      {"a.wpm\rb", "A.WPM"},
      {std::string("a.wpm\0/h", 8), "A.WPM"},
      {"\xe4\xf6 ab", "\xe4\xf6 AB"},  // only a-z change
      {"c:\\wp51\\macros\\*.wpm", "C:\\WP51\\MACROS\\*.WPM"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadCommandTail(c.raw), c.read) << Visible(c.raw);
}

// Whichever separator stands last counts, and it stays in the prefix: in A:B\C:D the second colon
// comes after the backslash, so only D is cut off. A spec with no separator gives an empty prefix.
TEST(DirectoryPrefix, KeepsUpToTheLastBackslashOrColon) {
  struct Case {
    std::string spec;
    std::string prefix;
  } cases[] = {
      {"C:\\WP51\\MACROS\\*.WPM", "C:\\WP51\\MACROS\\"},
      {"C:*.WPM", "C:"},
      {"C:SUB\\*.WPM", "C:SUB\\"},
      {"*.WPM", ""},
      {"\\*.*", "\\"},
      {"A:B\\C:D", "A:B\\C:"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirectoryPrefix(c.spec), c.prefix) << c.spec;
}

// The rows below fill this by position, so the order of the fields matters: swapping the two flags
// at the end would still compile and would silently exchange what /h and /s are expected to do.
struct Parsed {
  std::string tail;
  std::string file_spec;
  std::string file_path;
  bool hp_mode;
  bool suppress_header;
};

class ParseCommandLineRun : public testing::TestWithParam<Parsed> {};

// No ending returned means that the run goes on to the search. The captured output must then be
// empty, since parsing may write only when it shows help.
TEST_P(ParseCommandLineRun, FillsTheRunState) {
  RunState run = StartRun();
  CapturedOutput captured;
  OutputWriter out(captured);
  const Parsed& p = GetParam();
  EXPECT_EQ(ParseCommandLine(run, out, TailOf(p.tail)), std::nullopt);
  EXPECT_EQ(run.FileSpec, p.file_spec);
  EXPECT_EQ(run.FilePath, p.file_path);
  EXPECT_EQ(run.HpMode, p.hp_mode);
  EXPECT_EQ(run.SuppressHeader, p.suppress_header);
  EXPECT_EQ(captured.Bytes(), "");
}

// These tails go through TailOf, which is why the glued /h is expected to stay in the spec here;
// the next test passes a glued switch as an argument and expects it to be cut.
INSTANTIATE_TEST_SUITE_P(
    Tails, ParseCommandLineRun,
    testing::Values(Parsed{"c:\\wp51\\macros\\*.wpm /h", "C:\\WP51\\MACROS\\*.WPM",
                           "C:\\WP51\\MACROS\\", true, false},
                    Parsed{"*.wpm /s", "*.WPM", "", false, true},
                    Parsed{"*.wpm /S /H", "*.WPM", "", true, true},
                    // Glued switches are recognised and stay part of the file spec.
                    Parsed{"*.wpm/h", "*.WPM/H", "", true, false},
                    // Any other word after the file spec is ignored.
                    Parsed{"a:*.edm extra /x", "A:*.EDM", "A:", false, false},
                    // Switches are found anywhere, also inside a later word.
                    Parsed{"sub\\*.wpm x/hx", "SUB\\*.WPM", "SUB\\", true, false},
                    Parsed{"   memo.wpm   ", "MEMO.WPM", "", false, false}));

TEST(ParseCommandLine, TakesTheFileSpecWhereThePlatformEndsIt) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string file_spec;
    std::string typed_spec;
    std::string file_path;
    bool hp_mode;
  } cases[] = {
      // A glued switch counts and is cut from the file spec.
      {{"Sub/*.Wpm/h"}, "SUB\\*.WPM", "Sub\\*.Wpm", "SUB\\", true},
      // A blank of the directory part belongs to the file spec.
      {{"My Dir/*.wpm", "/h"}, "MY DIR\\*.WPM", "My Dir\\*.wpm", "MY DIR\\", true},
      // Elsewhere it ends it, and a switch after it counts.
      {{"memo.wpm /h"}, "MEMO.WPM", "memo.wpm", "", true},
  };
  for (const Case& c : cases) {
    RunState run = StartRun();
    CapturedOutput captured;
    OutputWriter out(captured);
    const CommandTail tail = CommandTailFromArguments(c.arguments);
    EXPECT_EQ(ParseCommandLine(run, out, tail), std::nullopt) << tail.text;
    EXPECT_EQ(run.FileSpec, c.file_spec) << tail.text;
    EXPECT_EQ(run.TypedSpec, c.typed_spec) << tail.text;
    EXPECT_EQ(run.FilePath, c.file_path) << tail.text;
    EXPECT_EQ(run.HpMode, c.hp_mode) << tail.text;
  }
}

// An empty first argument does not hide the option after it. The parser only returns the ending
// and writes nothing; the hint for it is added on standard error by EndRun.
TEST(ParseCommandLine, RefusesALinuxOptionWhereTheFileSpecBelongs) {
  const std::vector<std::vector<std::string_view>> refused = {
      {"-s", "*.wpm"}, {"--foo"}, {"-V", "x"}, {"", "-x"}};
  for (const std::vector<std::string_view>& arguments : refused) {
    RunState run = StartRun();
    CapturedOutput captured;
    OutputWriter out(captured);
    const CommandTail tail = CommandTailFromArguments(arguments);
    EXPECT_EQ(ParseCommandLine(run, out, tail), RunEnding::UnknownOption) << tail.text;
    EXPECT_EQ(captured.Bytes(), "") << tail.text;
  }
  // Help wins, as "/?" does anywhere; after `--` it is a file spec.
  for (const std::vector<std::string_view>& arguments :
       std::vector<std::vector<std::string_view>>{{"-s", "--help"}, {"--", "-s"}}) {
    RunState run = StartRun();
    CapturedOutput captured;
    OutputWriter out(captured);
    const CommandTail tail = CommandTailFromArguments(arguments);
    // Rules out this one ending and does not pin which result comes instead.
    EXPECT_NE(ParseCommandLine(run, out, tail), RunEnding::UnknownOption) << tail.text;
  }
}

// The tail "/h /?" starts with a switch, which alone would be an invalid command, so the question
// switch has to be looked for before that check.
TEST(ParseCommandLine, ShowsHelpForEmptyBlankOrQuestionSwitch) {
  for (std::string tail : {"", "    ", "/?", "*.wpm /?", "*.wpm/?", "/h /?"}) {
    RunState run = StartRun();
    CapturedOutput captured;
    OutputWriter out(captured);
    EXPECT_EQ(ParseCommandLine(run, out, TailOf(tail)), RunEnding::HelpShown) << tail;
    EXPECT_EQ(captured.Bytes().substr(0, 8), "Tarnivel") << tail;
    // The clearing belongs to the command line step: ShowHelp by itself gives only the two colour
    // changes, as its own test shows.
    EXPECT_EQ(captured.Effects().substr(0, 7), "[clear]") << tail;
  }
}

// Leading blanks do not count as a file spec, so "  /s" is refused like "/s". Parsing leaves the
// output empty, and the message appears only once EndRun has run.
TEST(ParseCommandLine, RejectsALineThatStartsWithASwitch) {
  for (std::string tail : {"/h *.wpm", "  /s", "/x", "//"}) {
    RunState run = StartRun();
    CapturedOutput captured;
    OutputWriter out(captured);
    const CommandTail command_tail = TailOf(tail);
    EXPECT_EQ(ParseCommandLine(run, out, command_tail), RunEnding::InvalidCommand) << tail;
    EXPECT_EQ(captured.Bytes(), "") << tail;
    // The bare enumerator turns into a RunEnd through its implicit constructor. The expected text
    // stops after the usage line with no line end, because EndRun adds one only on a terminal.
    EXPECT_EQ(EndRun(RunEnding::InvalidCommand, run, command_tail, out), ExitStatus::Failure);
    EXPECT_EQ(captured.Bytes(), "Invalid command\r\nKIRVO [drive:\\][path\\]filename.ext [/h] [/s]")
        << tail;
  }
}

}  // namespace
}  // namespace kirvo
