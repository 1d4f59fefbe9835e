// The Linux listing as grep users reach for it, end to end: finding macros by description
// (`-e`, `-i`, `-F`), raw names out (`-l`, `-Z`), the file's and the head's own fields in JSON,
// and descriptions read in the code page they were typed in (`--codepage`, also for the DOS
// listing's terminal).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;

using test::MacroFile;
using test::ProgramResult;
using test::Shown;
using test::Visible;

const std::string kBadName = "find/bad\xff.wpm";
const std::string kNewlineName = "find/new\nline.wpm";
const std::string kTryHelp = "Try 'kirvo --help' for more information.\n";

// A macro head as WordPerfect 5.1 writes one: product 1, major version 1, minor version 1.
std::string Wp51Macro(std::string_view description) {
  std::string head = MacroFile(description);
  head[8] = 1;
  head[10] = 1;
  head[11] = 1;
  return head;
}

class ArchiveSearch : public test::SharedScratchTest<ArchiveSearch> {
 public:
  static void Fill(const test::ScratchDirectory& dir) {
    // The name says envelope, the description does not; and the other way round.
    dir.AddFile("find/envelope.wpm", MacroFile("Memo to the office"));
    dir.AddFile("find/memo.wpm", MacroFile("Print a No. 10 Envelope"));
    // Typed on a code page 850 machine: ü is 0x81 there as in 437, ã (0xC6) is 850's own.
    dir.AddFile("find/brief.wpm", MacroFile("Brief an M\x81ller"));
    dir.AddFile("find/sao.wpm", MacroFile("S\xC6o Paulo"));
    dir.AddFile(kBadName, MacroFile("memo, badly named"));
    dir.AddFile(kNewlineName, MacroFile("memo on two lines"));
    dir.AddFile("find/sub/deep.wpm", MacroFile("Deep memo"));
    dir.AddFile("find/sub/letter.wpm", "not a macro");
    dir.AddFile("json/wp51.wpm", Wp51Macro("Dated"));
    // 2026-12-24T09:30:00Z.
    const timespec times[2] = {{1798104600, 0}, {1798104600, 0}};
    for (const char* dated : {"json/wp51.wpm", "find/sao.wpm"}) {
      EXPECT_EQ(::utimensat(AT_FDCWD, (dir.Path() / dated).c_str(), times, 0), 0);
    }
    // Every way a file or directory the listing looks at is passed over.
    std::string document = MacroFile("A letter");
    document[9] = 10;
    dir.AddFile("skip/ok.wpm", MacroFile("Listed"));
    dir.AddFile("skip/doc.wpm", document);
    dir.AddFile("skip/text.wpm", "Sample files for the test\n");
    dir.AddFile("skip/tiny.wpm", "\xffWPC\x01");
    dir.AddFile("skip/empty.wpm");
    dir.AddFile("skip/notes.txt", "not looked at: not a macro's name");
    dir.AddFile("skip/sub/in.wpm", MacroFile("Below"));
    const fs::path skip = dir.Path() / "skip";
    EXPECT_EQ(::mkfifo((skip / "fifo.wpm").c_str(), 0644), 0);
    fs::create_symlink("nowhere.wpm", skip / "dangling.wpm");
    fs::create_symlink("self.wpm", skip / "self.wpm");
    fs::create_directory_symlink(".", skip / "loop");
    // Directories to leave out by name, hidden ones among them.
    for (const char* file : {"ex/a.wpm", "ex/.git/g.wpm", "ex/old/o.wpm", "ex/older/x/o.wpm",
                             "ex/keep/k.wpm", "ex/keep/old/k.wpm"}) {
      dir.AddFile(file, MacroFile(file));
    }
  }

  static ProgramResult Run(std::vector<std::string> arguments) {
    return test::RunKirvo(Shared().Path(), std::move(arguments));
  }
};

struct Case {
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
  int status;
};

void Expect(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const ProgramResult result = ArchiveSearch::Run(c.arguments);
    EXPECT_EQ(Visible(result.out), Visible(c.out)) << Shown(c.arguments);
    EXPECT_EQ(Visible(result.err), Visible(c.err)) << Shown(c.arguments);
    EXPECT_EQ(result.status, c.status) << Shown(c.arguments);
  }
}

TEST_F(ArchiveSearch, FindsMacrosByTheirDescriptionWithGrepsStatuses) {
  Expect({
      // The description, not the name; letters' case as asked.
      {{"-r", "-i", "-e", "envelope", "find"}, "find/memo.wpm: Print a No. 10 Envelope\n", "", 0},
      {{"-r", "-e", "envelope", "find"}, "", "", 1},
      {{"--ignore-case", "--regexp=ENVELOPE", "find"},
       "find/memo.wpm: Print a No. 10 Envelope\n",
       "",
       0},
      // Extended expressions, any of several patterns, or of the lines of one.
      {{"-r", "-e", "^(Deep|Memo) ", "find"},
       "find/envelope.wpm: Memo to the office\nfind/sub/deep.wpm: Deep memo\n",
       "",
       0},
      {{"-e", "office", "-e", "Paulo", "find"},
       "find/envelope.wpm: Memo to the office\nfind/sao.wpm: S╞o Paulo\n",
       "",
       0},
      {{"-e", "office\nPaulo", "find"},
       "find/envelope.wpm: Memo to the office\nfind/sao.wpm: S╞o Paulo\n",
       "",
       0},
      // Fixed strings: `.` is a dot.
      {{"-e", "No.10", "find"}, "", "", 1},
      {{"-F", "-e", "No.", "find"}, "find/memo.wpm: Print a No. 10 Envelope\n", "", 0},
      {{"-Fe", "N.", "find"}, "", "", 1},
      // A pattern that does not compile is a usage error, with the C library's reason.
      {{"-r", "-e", "memo", "-e", "a[b", "find"},
       "",
       "kirvo: invalid pattern 'a[b': Unmatched [, [^, [:, [., or [=\n" + kTryHelp,
       2},
      {{"-e", "(", "find"}, "", "kirvo: invalid pattern '(': Unmatched ( or \\(\n" + kTryHelp, 2},
      // A match and a failure: the failure counts, as grep's does.
      {{"-e", "Deep", "find/sub", "nosuch"},
       "find/sub/deep.wpm: Deep memo\n",
       "kirvo: 'nosuch': No such file or directory\n",
       2},
      {{"-e", "-e", "find"}, "", "", 1},
      {{"-r", "-e"}, "", "kirvo: option '-e' requires an argument\n" + kTryHelp, 2},
  });
}

TEST_F(ArchiveSearch, NamesTheMacrosAloneOrEachFollowedByANul) {
  const std::string z = std::string(1, '\0');
  Expect({
      {{"-r", "-l", "-e", "memo", "find"},
       "$'find/bad\\377.wpm'\n$'find/new\\nline.wpm'\nfind/sub/deep.wpm\n",
       "",
       0},
      // The paths' own bytes, unquoted, each ended by a NUL; bundled as grep users write them.
      {{"-rlZe", "memo", "find"}, kBadName + z + kNewlineName + z + "find/sub/deep.wpm" + z, "", 0},
      {{"--files-with-macros", "--null", "-e", "nothing", "find"}, "", "", 1},
      // Without -l, the NUL stands where `: ` did.
      {{"-Z", "find/sub"}, "find/sub/deep.wpm" + z + "Deep memo\n", "", 0},
      {{"--null", kNewlineName}, kNewlineName + z + "memo on two lines\n", "", 0},
      // JSON names every path in its own fields.
      {{"--json", "-l", "find"},
       "",
       "kirvo: options '-l' and '-Z' are for the text listing; JSON names every path\n" + kTryHelp,
       2},
  });
}

// The README's command, as typed: every name arrives, the one that is not UTF-8 too.
TEST_F(ArchiveSearch, PathsEndedByNulGoThroughXargsWhateverTheirBytes) {
  test::ScratchDirectory keep;
  test::ProgramRun run;
  run.program = "/bin/sh";
  run.arguments = {"-c", "\"$0\" -r -l -Z -e memo . | xargs -0 cp -t \"$1\"", KIRVO_BINARY,
                   keep.Path().string()};
  run.directory = Shared().Path() / "find";
  const ProgramResult result = test::RunProgram(run);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> kept;
  for (const fs::directory_entry& entry : fs::directory_iterator(keep.Path())) {
    kept.push_back(entry.path().filename().string());
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"bad\xff.wpm", "deep.wpm", "new\nline.wpm"}));
}

TEST_F(ArchiveSearch, JsonHoldsTheFilesSizeAndTimeAndTheHeadsFields) {
  Expect({
      {{"--json", "json"},
       R"({"path": "json/wp51.wpm", "dos_name": "WP51.WPM", "description": "Dated", )"
       R"("description_bytes": "RGF0ZWQ=", "size": 128, "modified": "2026-12-24T09:30:00Z", )"
       R"("product": 1, "file_type": 1, "major_version": 1, "minor_version": 1})"
       "\n",
       "",
       0},
  });
}

TEST_F(ArchiveSearch, ReadsDescriptionsInTheirCodePage) {
  Expect({
      {{"--codepage=850", "-e", "Müller", "-e", "São", "find"},
       "find/brief.wpm: Brief an Müller\nfind/sao.wpm: São Paulo\n",
       "",
       0},
      // In code page 437, the default, 0xC6 is a line-drawing character.
      {{"-e", "São", "find"}, "", "", 1},
      {{"--codepage", "437", "-F", "-e", "S╞o", "find"}, "find/sao.wpm: S╞o Paulo\n", "", 0},
      {{"--json", "--codepage=850", "find/sao.wpm"},
       R"({"path": "find/sao.wpm", "dos_name": "SAO.WPM", "description": "São Paulo", )"
       R"("description_bytes": "U8ZvIFBhdWxv", "size": 128, "modified": "2026-12-24T09:30:00Z", )"
       R"("product": 0, "file_type": 1, "major_version": 0, "minor_version": 0})"
       "\n",
       "",
       0},
      {{"-r", "--codepage=858"},
       "",
       "kirvo: unknown code page '858'; the code pages are 437, 850, 852, 860, 863, 865 and "
       "1252\n" +
           kTryHelp,
       2},
  });
}

// A German archive typed in Windows' code page.
TEST(ArchiveCodePage, ShowsLatin1DescriptionsInCodePage1252) {
  const ProgramResult result =
      test::RunKirvo(KIRVO_TEST_DATA, {"--codepage=1252", "--format=text", "real/Brief.EDM"});
  EXPECT_EQ(result.out, "real/Brief.EDM: Brief an Müller: Grüße aus Köln\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// The DOS listing shows the code page's characters on a terminal; anywhere else its bytes stay
// the DOS bytes, whatever the code page.
TEST_F(ArchiveSearch, TheDosListingShowsTheCodePageOnATerminalOnly) {
  struct DosCase {
    std::vector<std::string> arguments;
    test::Console console;
    std::string out;
  };
  const DosCase cases[] = {
      {{"--codepage=850", "sao.wpm", "/s"},
       test::Console::PseudoTerminal,
       "SAO      WPM    São Paulo\r\n\r\n"},
      {{"sao.wpm", "/s"}, test::Console::PseudoTerminal, "SAO      WPM    S╞o Paulo\r\n\r\n"},
      {{"sao.wpm", "--codepage", "850", "/s"},
       test::Console::Redirected,
       "SAO      WPM    S\xC6o Paulo\r\n\r\n"},
  };
  for (const DosCase& c : cases) {
    test::ProgramRun run;
    run.arguments = c.arguments;
    run.directory = Shared().Path() / "find";
    run.console = c.console;
    const ProgramResult result = test::RunProgram(run);
    EXPECT_EQ(Visible(result.out), Visible(c.out)) << Shown(c.arguments);
    EXPECT_EQ(result.err, "") << Shown(c.arguments);
    EXPECT_EQ(result.status, 0) << Shown(c.arguments);
  }
  const ProgramResult refused = Run({"--codepage=0", "find/*.wpm"});
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "kirvo: unknown code page '0'; the code pages are 437, 850, 852, 860, 863, 865 and "
            "1252\n" +
                kTryHelp);
  EXPECT_EQ(refused.status, 2);
}

TEST_F(ArchiveSearch, VerboseSaysWhyEachFileLookedAtIsPassedOver) {
  const std::string skipped_files =
      "kirvo: skipped 'skip/dangling.wpm': a symbolic link that leads nowhere\n"
      "kirvo: skipped 'skip/doc.wpm': not a macro (WordPerfect file type 10)\n"
      "kirvo: skipped 'skip/empty.wpm': empty\n"
      "kirvo: skipped 'skip/fifo.wpm': a FIFO, never opened\n"
      "kirvo: skipped 'skip/self.wpm': a symbolic link that loops\n"
      "kirvo: skipped 'skip/text.wpm': not a macro (no WordPerfect signature)\n"
      "kirvo: skipped 'skip/tiny.wpm': shorter than a macro head (5 bytes)\n";
  Expect({
      // Without -v, nothing is said; a skipped file is no failure either way.
      {{"-r", "skip"}, "skip/ok.wpm: Listed\nskip/sub/in.wpm: Below\n", "", 0},
      // In the listing's order: a directory's files, then the directories not walked.
      {{"-v", "-r", "skip"},
       "skip/ok.wpm: Listed\nskip/sub/in.wpm: Below\n",
       skipped_files +
           "kirvo: skipped 'skip/loop': a symbolic link to a directory, not followed (-R follows "
           "every link)\n",
       0},
      {{"-vR", "skip"},
       "skip/ok.wpm: Listed\nskip/sub/in.wpm: Below\n",
       skipped_files + "kirvo: skipped 'skip/loop': a directory reached twice\n",
       0},
      {{"--verbose", "skip"}, "skip/ok.wpm: Listed\n", skipped_files, 0},
      // Named on the command line: a device is never opened, an empty file never read.
      {{"-v", "/dev/null", "skip/empty.wpm", "skip/doc.wpm"},
       "",
       "kirvo: skipped '/dev/null': a character device, never opened\n"
       "kirvo: skipped 'skip/empty.wpm': empty\n"
       "kirvo: skipped 'skip/doc.wpm': not a macro (WordPerfect file type 10)\n",
       1},
      // Filtered out by a pattern is not passed over: it is a macro that does not match.
      {{"-v", "-e", "nothing", "skip/ok.wpm"}, "", "", 1},
  });
}

TEST_F(ArchiveSearch, ExcludeDirLeavesOutDirectoriesByName) {
  Expect({
      {{"-r", "ex"},
       "ex/a.wpm: ex/a.wpm\nex/.git/g.wpm: ex/.git/g.wpm\nex/keep/k.wpm: ex/keep/k.wpm\n"
       "ex/keep/old/k.wpm: ex/keep/old/k.wpm\nex/old/o.wpm: ex/old/o.wpm\n"
       "ex/older/x/o.wpm: ex/older/x/o.wpm\n",
       "",
       0},
      // Any depth, by the directory's own name; hidden ones match `.*`; repeatable.
      {{"-r", "--exclude-dir=old", "--exclude-dir", ".*", "ex"},
       "ex/a.wpm: ex/a.wpm\nex/keep/k.wpm: ex/keep/k.wpm\nex/older/x/o.wpm: ex/older/x/o.wpm\n",
       "",
       0},
      {{"-r", "--exclude-dir=old*", "-v", "ex"},
       "ex/a.wpm: ex/a.wpm\nex/.git/g.wpm: ex/.git/g.wpm\nex/keep/k.wpm: ex/keep/k.wpm\n",
       "kirvo: skipped 'ex/old': excluded by --exclude-dir 'old*'\n"
       "kirvo: skipped 'ex/older': excluded by --exclude-dir 'old*'\n"
       "kirvo: skipped 'ex/keep/old': excluded by --exclude-dir 'old*'\n",
       0},
      // A directory named on the command line, by its last name, as grep leaves it out.
      {{"-r", "--exclude-dir=old", "ex/old/", "ex/keep"}, "ex/keep/k.wpm: ex/keep/k.wpm\n", "", 0},
      {{"-r", "--exclude-dir=*", "."}, "", "", 1},
      {{"-r", "--exclude-dir"},
       "",
       "kirvo: option '--exclude-dir' requires an argument\n" + kTryHelp,
       2},
  });
}

}  // namespace
}  // namespace kirvo
