// Reading heads ahead changes no byte of a run's output, and no failure: the search, the
// ordering and the report run with the heads read ahead and without, on the same directories,
// some of them changed between the directory's reading and the report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/session.hpp"
#include "ordering/extension_order.hpp"
#include "report/description_report.hpp"
#include "report/macro_head.hpp"
#include "search/read_directory.hpp"
#include "tests/support/test_support.hpp"
#include "text/output.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::MacroFile;
using test::ScratchDirectory;

// On: heads read ahead by the readers, which check them when the report begins. Unchecked: the
// readers stop once they have read them, so that the report takes every head before any reader
// has checked it against its file as it is by then.
enum class HeadsAheadMode { Off, On, Unchecked };

// What one run leaves behind for comparison. The bytes stay empty when the search ended the run;
// read_ahead is expected to differ between the modes and is checked apart from the rest.
struct RunOutcome {
  std::string bytes;
  std::optional<SearchOutcome> search_ending;  // when the search listed nothing
  std::optional<FileFailure> failure;
  std::size_t read_ahead = 0;
};

// One directory and what happens to it. make is called once for each mode on a new directory, so
// it must build the same files each time; an empty after_reading means that nothing changes before
// the report.
struct DirectoryCase {
  const char* what;
  std::function<void(const ScratchDirectory&)> make;
  std::string spec;
  // Done after the directory is read and its heads read ahead, before the report.
  std::function<void(const ScratchDirectory&)> after_reading = nullptr;
  bool reads_ahead = true;  // the heads of this listing are read ahead
};

RunOutcome RunListing(const DirectoryCase& c, HeadsAheadMode mode) {
  ScratchDirectory dir;
  c.make(dir);
  test::CurrentDirectoryGuard here(dir.Path());
  DosSession dos;
  dos.GetDrive().ReadHeadsAhead(mode == HeadsAheadMode::Off ? 0 : MaxFiles, HeadSize,
                                MacroHeadStretches);
  int count = 0;
  std::vector<ListedFile> list(MaxFiles);
  const DirectoryResult found = ReadDirectory({c.spec, c.spec}, dos, count, list);
  RunOutcome outcome;
  outcome.read_ahead = dos.GetDrive().AwaitHeadsAhead(mode == HeadsAheadMode::Unchecked
                                                          ? AfterHeadsRead::ReadersStop
                                                          : AfterHeadsRead::ReadersGoOn);
  if (c.after_reading) c.after_reading(dir);
  if (found.outcome != SearchOutcome::Listed) {
    outcome.search_ending = found.outcome;
    return outcome;
  }
  SplitNames(count, list);
  ShellSort(count, list);
  JoinNames(count, list);
  CapturedOutput captured;
  OutputWriter out(captured);
  int macros = 0;
  outcome.failure = ReportDescriptions({count, list, true, false}, dos, out, macros);
  outcome.bytes = captured.Bytes();
  return outcome;
}

// ASSERT_EQ needs a function that returns void, and on failure it leaves only this function: the
// caller goes on without the pipe.
void MakeFifo(const ScratchDirectory& dir, const char* name) {
  ASSERT_EQ(::mkfifo((dir.Path() / name).c_str(), 0644), 0) << name;
}

// Mixes names that differ in case, length and extension with an empty file, one cut to 20 bytes,
// one that is no macro, a hidden one and a directory whose name matches *.WPM.
void AddMixedMacros(const ScratchDirectory& dir) {
  dir.AddFile("MEMO.WPM", MacroFile("Memo"));
  dir.AddFile("envelope.wpm", MacroFile("Print an envelope"));
  dir.AddFile("My Letter Macro.wpm", MacroFile("Letter"));
  dir.AddFile("SIGNOFF", MacroFile("Sign-off"));
  dir.AddFile("empty.wpm");
  dir.AddFile("short.wpm", MacroFile("Short").substr(0, 20));
  dir.AddFile("letter.wpm", "not a macro at all, but long enough to fill a head of its own....");
  dir.AddFile("notes.txt", MacroFile("Not searched"));
  dir.AddFile(".hidden.wpm", MacroFile("Hidden"));
  dir.AddDirectory("SUB.WPM");
}

// Enough files for the heads to be read on the readers, not on the caller alone.
void AddManyMacros(const ScratchDirectory& dir) {
  AddMixedMacros(dir);
  for (int i = 0; i < 300; ++i) {
    const std::string number = std::to_string(i);
    dir.AddFile("M" + number + ".WPM", i % 7 == 0 ? "not a macro " + number : MacroFile(number));
  }
}

TEST(ReadHeadsAhead, ChangesNoByteOfTheRunsOutputNorItsFailures) {
  const std::vector<DirectoryCase> cases = {
      {"macros, documents, empty and short files", AddMixedMacros, "*.WPM"},
      {"every extension", AddMixedMacros, "*.*"},
      {"names without extension", AddMixedMacros, "*"},
      {"a name part that needs the names", AddMixedMacros, "M*.WPM", nullptr, false},
      {"case twins",
       [](const ScratchDirectory& dir) {
         dir.AddFile("MEMO.WPM", MacroFile("upper"));
         dir.AddFile("Memo.wpm", MacroFile("mixed"));
         dir.AddFile("memo.wpm", MacroFile("lower"));
       },
       "*.WPM"},
      {"a pipe, a dangling link and a link to a macro",
       [](const ScratchDirectory& dir) {
         dir.AddFile("MEMO.WPM", MacroFile("Memo"));
         MakeFifo(dir, "pipe.wpm");
         fs::create_symlink(dir.Path() / "nowhere.wpm", dir.Path() / "dangling.wpm");
         fs::create_symlink(dir.Path() / "MEMO.WPM", dir.Path() / "link.wpm");
       },
       "*.WPM"},
      {"a file removed after the reading", AddMixedMacros, "*.WPM",
       [](const ScratchDirectory& dir) { fs::remove(dir.Path() / "envelope.wpm"); }},
      // Within one tick of the file system's clock only the size can tell a rewrite.
      {"a file written to after the reading", AddMixedMacros, "*.WPM",
       [](const ScratchDirectory& dir) {
         dir.AddFile("MEMO.WPM", MacroFile("Rewritten") + "and longer");
       }},
      {"a file replaced by a pipe after the reading", AddMixedMacros, "*.WPM",
       [](const ScratchDirectory& dir) {
         fs::remove(dir.Path() / "MEMO.WPM");
         MakeFifo(dir, "MEMO.WPM");
       }},
      {"a file made unreadable after the reading", AddMixedMacros, "*.WPM",
       [](const ScratchDirectory& dir) {
         fs::permissions(dir.Path() / "short.wpm", fs::perms::none);
       }},
      {"a file that became empty after the reading", AddMixedMacros, "*.WPM",
       [](const ScratchDirectory& dir) { dir.AddFile("MEMO.WPM"); }},
      {"hundreds of files, some changed after the reading", AddManyMacros, "*.WPM",
       [](const ScratchDirectory& dir) {
         for (int i = 0; i < 300; i += 11) {
           const std::string name = "M" + std::to_string(i) + ".WPM";
           if (i % 3 == 0) {
             fs::remove(dir.Path() / name);
           } else {
             dir.AddFile(name, MacroFile("Rewritten " + std::to_string(i)) + "and longer");
           }
         }
       }},
  };
  for (const DirectoryCase& c : cases) {
    const RunOutcome off = RunListing(c, HeadsAheadMode::Off);
    EXPECT_EQ(off.read_ahead, 0u) << c.what;
    for (const HeadsAheadMode mode : {HeadsAheadMode::On, HeadsAheadMode::Unchecked}) {
      const std::string what =
          std::string(c.what) + (mode == HeadsAheadMode::On ? "" : ", checked by the report");
      const RunOutcome on = RunListing(c, mode);
      EXPECT_EQ(test::Visible(on.bytes), test::Visible(off.bytes)) << what;
      EXPECT_EQ(on.search_ending, off.search_ending) << what;
      EXPECT_EQ(on.failure.has_value(), off.failure.has_value()) << what;
      if (on.failure && off.failure) {
        EXPECT_EQ(on.failure->operation, off.failure->operation) << what;
        EXPECT_EQ(on.failure->error, off.failure->error) << what;
      }
      EXPECT_EQ(on.read_ahead > 0, c.reads_ahead) << what;
    }
  }
}

// The limit is all or nothing: with 12 matching files a limit of 11 reads no head, not 11, while a
// limit of 12 reads them all. The search lists the files either way.
TEST(ReadHeadsAhead, MoreFilesThanAreListedReadsNoneAhead) {
  ScratchDirectory dir;
  for (int i = 0; i < 12; ++i) dir.AddFile("M" + std::to_string(i) + ".WPM", MacroFile("Memo"));
  test::CurrentDirectoryGuard here(dir.Path());
  for (const std::size_t files : {11u, 12u}) {
    DosSession dos;
    dos.GetDrive().ReadHeadsAhead(files, HeadSize);
    int count = 0;
    std::vector<ListedFile> list(MaxFiles);
    EXPECT_EQ(ReadDirectory({"*.WPM", "*.WPM"}, dos, count, list).outcome, SearchOutcome::Listed);
    EXPECT_EQ(dos.GetDrive().AwaitHeadsAhead(), files == 12 ? 12u : 0u) << files;
  }
}

}  // namespace
}  // namespace kirvo
