// kirvo at a Linux shell, where nothing of DOS is at stake: names typed as they are on the disk,
// blanks in quoted arguments, hints that suggest the command that was meant, failures that are
// seen when standard output is a file, Linux option habits, and the terminal after the run.
// Each row is one command line, with both streams byte for byte and the exit status.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::Console;
using test::kHeading;
using test::kPrinterSetUp;
using test::kUsage;
using test::MacroFile;
using test::ScratchDirectory;
using test::Visible;

// A directory named with a sequence that would set a terminal's title.
const std::string kTitleSequence = "\x1b]0;x\a";

class AtTheShell : public test::SharedScratchTest<AtTheShell> {
 public:
  static void Fill(ScratchDirectory& dir) {
    dir.AddFile("envelopes.wpm", MacroFile("Nine"));
    dir.AddFile("caf\xC3\xA9.wpm", MacroFile("Acc"));
    dir.AddFile("MEMO.WPM", MacroFile("upper"));
    dir.AddFile("memo.wpm", MacroFile("lower"));
    dir.AddFile("My Letter.wpm", MacroFile("Letter"));
    dir.AddFile("-x.wpm", MacroFile("dash"));
    dir.AddFile("doc.wpm", "\xFFWPC plain text, no macro");
    dir.AddFile("My Macros/m.wpm", MacroFile("in my macros"));
    dir.AddFile("macros/a.wpm", MacroFile("in macros"));
    dir.AddFile("p/b.wpm", MacroFile("guarded"));
    dir.AddDirectory("sub");
    dir.AddDirectory(kTitleSequence);
    for (int i = 0; i < 2501; ++i) dir.AddFile("many/" + std::to_string(i) + ".wpm");
  }
};

struct Row {
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
  int status = 0;
  Console console = Console::Redirected;
  std::vector<std::string> environment{};  // NAME=VALUE, or NAME alone to take it away
};

std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& a : arguments) shown += "'" + Visible(a) + "' ";
  return shown;
}

void ExpectRows(const std::filesystem::path& directory, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    test::ProgramRun run;
    run.arguments = row.arguments;
    run.directory = directory;
    run.console = row.console;
    run.environment = row.environment;
    // The fatal report waits for a key on a terminal.
    if (row.console == Console::PseudoTerminal) run.keys = "x";
    const test::ProgramResult result = test::RunProgram(run);
    EXPECT_EQ(Visible(result.out), Visible(row.out)) << Shown(row.arguments);
    EXPECT_EQ(result.err, row.err) << Shown(row.arguments);
    EXPECT_EQ(result.status, row.status) << Shown(row.arguments);
  }
}

std::string Line(std::string_view name, std::string_view extension, std::string_view description) {
  std::string line(name);
  line.resize(9, ' ');
  line += extension;
  line.resize(16, ' ');
  return line + std::string(description) + "\r\n";
}

std::string Listing(const std::string& lines) {
  return kHeading + lines + "\r\n";
}

const std::string kFilesNotFound = "Files not found\r\n" + kUsage;

TEST_F(AtTheShell, ANameTypedAsItIsOnTheDiskIsThatFile) {
  ExpectRows(Shared().Path(),
             {
                 {{"envelopes.wpm"},
                  Listing(Line("ENVELO~1", "WPM", "Nine")),
                  "kirvo: 'envelopes.wpm' is listed as ENVELO~1.WPM\n"},
                 {{"caf\xC3\xA9.wpm"},
                  Listing(Line("CAF_~1", "WPM", "Acc")),
                  "kirvo: 'caf\xC3\xA9.wpm' is listed as CAF_~1.WPM\n"},
                 {{"memo.wpm"},
                  Listing(Line("MEMO~1", "WPM", "lower")),
                  "kirvo: 'memo.wpm' is listed as MEMO~1.WPM\n"},
                 // Typed as its DOS name, in any case: no word about it.
                 {{"MEMO.WPM"}, Listing(Line("MEMO", "WPM", "upper")), ""},
                 {{"Memo.wpm"}, Listing(Line("MEMO", "WPM", "upper")), ""},
                 {{"ENVELO~1.WPM"}, Listing(Line("ENVELO~1", "WPM", "Nine")), ""},
                 {{"envelo~1.wpm", "/s"}, Line("ENVELO~1", "WPM", "Nine") + "\r\n", ""},
                 // The long name cut to 8.3 is still no name of it.
                 {{"envelope.wpm"}, kFilesNotFound, "kirvo: Files not found\n", 1},
             });
}

TEST_F(AtTheShell, AQuotedArgumentKeepsItsBlanksWhereDosCouldNotHaveHadOne) {
  ExpectRows(
      Shared().Path(),
      {
          {{"My Macros/*.wpm"}, Listing(Line("M", "WPM", "in my macros")), ""},
          {{"my macros\\*.wpm", "/s"}, Line("M", "WPM", "in my macros") + "\r\n", ""},
          {{"My Letter.wpm"},
           Listing(Line("MYLETT~1", "WPM", "Letter")),
           "kirvo: 'My Letter.wpm' is listed as MYLETT~1.WPM\n"},
          // Elsewhere a blank ends the file spec as under DOS: switches after it count, any other
          // word is named.
          {{"memo.wpm /s"},
           Line("MEMO~1", "WPM", "lower") + "\r\n",
           "kirvo: 'memo.wpm' is listed as MEMO~1.WPM\n"},
          {{"MEMO.WPM foo"},
           Listing(Line("MEMO", "WPM", "upper")),
           "kirvo: 'foo' was ignored: a blank ends the file spec there\n"},
          {{"no Letter.wpm"},
           kFilesNotFound,
           "kirvo: 'Letter.wpm' was ignored: a blank ends the file spec there\n"
           "kirvo: Files not found\n",
           1},
          // Unquoted, the words are arguments of their own, read as before.
          {{"My", "Macros/*.wpm"},
           kFilesNotFound,
           "kirvo: 1 more name after the file spec was ignored; quote the file spec so that kirvo "
           "expands it: kirvo '*.*'\nkirvo: Files not found\n",
           1},
      });
}

TEST_F(AtTheShell, HintsSuggestTheCommandThatWasMeant) {
  const std::string macros = test::DosSpellingOf(Shared().Path() / "macros");
  ExpectRows(
      Shared().Path(),
      {
          {{"sub\\x.wpm", "y"},
           kFilesNotFound,
           "kirvo: 1 more name after the file spec was ignored; quote the file spec so that kirvo "
           "expands it: kirvo 'sub\\*.wpm'\nkirvo: Files not found\n",
           1},
          {{"nosuch.x\\..\\sub\\abc", "y"},
           kFilesNotFound,
           "kirvo: 1 more name after the file spec was ignored; quote the file spec so that kirvo "
           "expands it: kirvo 'nosuch.x\\..\\sub\\*.*'\nkirvo: Files not found\n",
           1},
          {{"memo.wpm /s", "y"},
           Line("MEMO~1", "WPM", "lower") + "\r\n",
           "kirvo: 1 more name after the file spec was ignored; quote the file spec so that kirvo "
           "expands it: kirvo '*.wpm'\nkirvo: 'memo.wpm' is listed as MEMO~1.WPM\n"},
          // A directory is found as the drive finds it.
          {{"MACROS"},
           kFilesNotFound,
           "kirvo: Files not found\n"
           "kirvo: 'MACROS' is a directory; to list its macros: kirvo 'MACROS/*.wpm'\n",
           1},
          {{"macros\\"},
           kFilesNotFound,
           "kirvo: Files not found\n"
           "kirvo: 'macros\\' is a directory; to list its macros: kirvo 'macros\\*.wpm'\n",
           1},
          {{macros},
           kFilesNotFound,
           "kirvo: Files not found\nkirvo: '" + macros +
               "' is a directory; to list its macros: kirvo '" + macros + "\\*.wpm'\n",
           1},
          // A name's control bytes are escaped, so that it cannot set the terminal's title.
          {{kTitleSequence},
           "File(s) not found\r\n" + kUsage,
           "kirvo: File(s) not found\nkirvo: $'\\033]0;x\\a' is a directory; to list its macros: "
           "kirvo $'\\033]0;x\\a/*.wpm'\n",
           1},
      });
}

TEST_F(AtTheShell, FailuresAreVisibleWhenStandardOutputIsNoTerminal) {
  const std::vector<std::string> denied = test::FaultShimEnvironment(
      KIRVO_FAULT_SHIM, {"KIRVO_FAIL_OPEN=b.wpm:" + std::to_string(EACCES)});
  const std::string report = "\r\nPermission denied in module KIRVO    at address 1A2F:03C4\r\n";
  ExpectRows(
      Shared().Path(),
      {
          {{"doc.wpm"}, "No macros found", "kirvo: No macros found\n", 1},
          {{"nodir/*.wpm", "/s"},
           "Directory not found NODIR\\\r\n" + kUsage,
           "kirvo: Directory not found 'NODIR\\'\n",
           2},
          {{".x"}, "File(s) not found\r\n" + kUsage, "kirvo: File(s) not found\n", 1},
          {{"*.doc"}, kFilesNotFound, "kirvo: Files not found\n", 1},
          {{"many/*.wpm"},
           "Too many files in directory",
           "kirvo: Too many files in directory: 2,501 files match, at most 2,500 can be listed\n",
           2},
          {{"/s", "*.wpm"},
           "Invalid command\r\n" + kUsage,
           "kirvo: Invalid command\nkirvo: the switches go after the file spec: kirvo '*.wpm' /s\n",
           2},
          // The fatal report names neither the file nor the reason: standard error does, also on
          // a terminal.
          {{"p/*.wpm"},
           report,
           "kirvo: 'p/b.wpm': Permission denied\n",
           2,
           Console::Redirected,
           denied},
          {{"P\\*.WPM"},
           report,
           "kirvo: 'p/b.wpm': Permission denied\n",
           2,
           Console::Redirected,
           denied},
          {{"p/*.wpm"},
           report + "Hit any key to return to system\r\n",
           "kirvo: 'p/b.wpm': Permission denied\n",
           2,
           Console::PseudoTerminal,
           denied},
          // On a terminal the message is not repeated.
          {{"*.doc"}, kFilesNotFound + "\r\n", "", 1, Console::PseudoTerminal},
          {{"many/*.wpm"},
           "Too many files in directory\r\n",
           "kirvo: 2,501 files match, at most 2,500 can be listed\n",
           2,
           Console::PseudoTerminal},
      });
}

TEST_F(AtTheShell, SwitchesOptionsAndDoubleDashAsLinuxUsersTypeThem) {
  const std::string memo = test::DosSpellingOf(Shared().Path() / "MEMO.WPM");
  const std::string try_help = "Try 'kirvo --help' for more information.\n";
  const std::string switches = "; the switches are /s and /h, after the file spec\n";
  ExpectRows(Shared().Path(),
             {
                 // A glued switch counts and is cut from the file spec.
                 {{"macros/*.wpm/s"}, Line("A", "WPM", "in macros") + "\r\n", ""},
                 {{"MEMO.WPM/s"}, Line("MEMO", "WPM", "upper") + "\r\n", ""},
                 {{memo + "/h"}, kPrinterSetUp + Listing(Line("MEMO", "WPM", "upper")) + "\f", ""},
                 // `--` ends the options.
                 {{"--", "-x.wpm"}, Listing(Line("-X", "WPM", "dash")), ""},
                 // A Linux option where the file spec belongs is a usage error.
                 {{"-s", "*.wpm"}, "", "kirvo: unknown option '-s'" + switches + try_help, 2},
                 {{"-x"}, "", "kirvo: unknown option '-x'" + switches + try_help, 2},
                 {{"--foo", "*.wpm"}, "", "kirvo: unknown option '--foo'" + switches + try_help, 2},
                 {{"--version", "*.wpm"},
                  "",
                  "kirvo: option '--version' must be the only argument\n" + try_help,
                  2},
             });
}

TEST_F(AtTheShell, TheTerminalAfterTheRun) {
  std::string help = test::TestData("help-screen.txt");
  const std::string banner = help.substr(0, help.find("\r\n"));
  const std::string rest = help.substr(banner.size());
  // The banner's box-drawing bytes as the terminal shows them.
  const std::string shown_banner =
      "Tarnivel \u2500\u2500 KIRVO.EXE 1.3 8/26/92" + std::string(80 - 33, ' ');
  const std::string listing =
      "for real names, recursion and JSON: kirvo -r [OPTION]... [PATH]...; kirvo --help lists "
      "the options, man kirvo has the rest\n";
  const std::string linux_help = test::TestData("linux-help.txt");
  const std::string linux_form = "kirvo: on Linux: kirvo 'DIR/*.wpm' [/h] [/s]; " + listing;
  ExpectRows(
      Shared().Path(),
      {
          // Output that does not end with a line end gets one; redirected it keeps DOS's bytes.
          {{"doc.wpm"}, "No macros found\r\n", "", 1, Console::PseudoTerminal},
          {{"nodir/*.wpm"},
           "Directory not found NODIR\\\r\n" + kUsage + "\r\n",
           "",
           2,
           Console::PseudoTerminal},
          {{"memo.wpm", "/h", "/s"},
           kPrinterSetUp + Line("MEMO~1", "WPM", "lower") + "\r\n\f",
           "kirvo: 'memo.wpm' is listed as MEMO~1.WPM\n"},
          // A terminal without control sequences gets none; NO_COLOR drops the colours.
          {{"-?"}, shown_banner + rest, linux_form, 0, Console::PseudoTerminal, {"TERM=dumb"}},
          {{"/?"}, shown_banner + rest, linux_form, 0, Console::PseudoTerminal, {"TERM"}},
          {{"-?"},
           "\x1b[H\x1b[2J" + shown_banner + rest,
           linux_form,
           0,
           Console::PseudoTerminal,
           {"NO_COLOR=1"}},
          {{},
           "\x1b[H\x1b[2J\x1b[0;30;47m" + shown_banner + "\r\n\x1b[0m" + rest.substr(2),
           linux_form,
           0,
           Console::PseudoTerminal},
          // `--help` is Linux text, no screen cleared and no colours.
          {{"--help"}, linux_help, "", 0, Console::PseudoTerminal},
          // Redirected, the help screen is the plain bytes; standard error points to the Linux
          // listing only where help was asked for the Linux way.
          {{"-?"}, help, "kirvo: " + listing},
          {{"/?"}, help, ""},
      });
}

}  // namespace
}  // namespace kirvo
