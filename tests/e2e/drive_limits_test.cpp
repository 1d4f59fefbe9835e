// Running short of descriptors or memory is a failure of the run, never "no such file"; and
// what a directory once held costs nothing once it is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::Visible;

// The program under a shell limit (`ulimit -n 12`, `ulimit -v 7000`).
test::ProgramResult RunLimited(const std::filesystem::path& directory, const std::string& limit,
                               const std::string& spec) {
  test::ProgramRun run;
  run.program = "/bin/sh";
  // Descriptors the test runner may pass on would count against the limit.
  run.arguments = {
      "-c",
      "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd>&-\"; done; " + limit + " && exec \"$0\" \"$@\"",
      KIRVO_BINARY, spec};
  run.directory = directory;
  return test::RunProgram(run);
}

std::string FatalReport(const std::string& message, const std::string& address) {
  return "\r\n" + message + " in module KIRVO    at address " + address + "\r\n";
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kMemoListing = test::kHeading + "MEMO     WPM    Memo\r\n\r\n";

TEST(DriveLimits, DeepPathNeedsNoDescriptorPerDirectory) {
  test::ScratchDirectory dir;
  dir.AddFile("a/b/c/d/e/f/g/h/i/j/MEMO.WPM", test::MacroFile("Memo"));
  const test::ProgramResult listed =
      RunLimited(dir.Path(), "ulimit -n 12", "a/b/c/d/e/f/g/h/i/j/*.wpm");
  EXPECT_EQ(Visible(listed.out), Visible(kMemoListing));
  EXPECT_EQ(listed.status, 0);

  // One descriptor beyond the standard three: the directory is read, its file cannot be opened.
  if (kSanitized) GTEST_SKIP() << "the address sanitizer needs descriptors of its own";
  const test::ProgramResult starved =
      RunLimited(dir.Path(), "ulimit -n 4", "a/b/c/d/e/f/g/h/i/j/*.wpm");
  EXPECT_EQ(Visible(starved.out), Visible(FatalReport("Path/File access error", "1A2F:03C4")));
  EXPECT_NE(starved.status, 0);
  EXPECT_LT(starved.status, 128) << "ended by a signal";
}

TEST(DriveLimits, MemoryFollowsTheEntriesAndItsLackIsReported) {
  if (kSanitized) GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
  test::ScratchDirectory dir;
  const std::filesystem::path big = dir.AddDirectory("big");
  const std::string long_name(240, 'x');  // 7 MB of names in all: far past the limit
  for (int i = 0; i < 30000; ++i) dir.AddFile("big/" + long_name + std::to_string(i), {});
  // `*.*` keeps every entry of the directory it searches.
  const test::ProgramResult starved = RunLimited(dir.Path(), "ulimit -v 7000", "big/*.*");
  EXPECT_EQ(Visible(starved.out), Visible(FatalReport("Out of memory", "1A2F:0286")));
  EXPECT_NE(starved.status, 0);
  EXPECT_LT(starved.status, 128) << "ended by a signal";
  // A search keeps only the entries of the extensions it can match: none of these names.
  const test::ProgramResult filtered = RunLimited(dir.Path(), "ulimit -v 7000", "big/*.wpm");
  EXPECT_EQ(Visible(filtered.out), Visible("Files not found\r\n" + test::kUsage));
  EXPECT_EQ(filtered.status, 1);

  // The directory keeps its size on most file systems after its entries are gone.
  for (const auto& entry : std::filesystem::directory_iterator(big)) std::filesystem::remove(entry);
  dir.AddFile("big/MEMO.WPM", test::MacroFile("Memo"));
  const test::ProgramResult listed = RunLimited(dir.Path(), "ulimit -v 7000", "big/*.*");
  EXPECT_EQ(Visible(listed.out), Visible(kMemoListing));
  EXPECT_EQ(listed.status, 0);
}

TEST(DriveLimits, MemoryShortFromTheStartIsTheFatalReportNeverAnAbort) {
  if (kSanitized) GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
  test::ScratchDirectory dir;
  dir.AddFile("MEMO.WPM", test::MacroFile("Memo"));
  // From below the smallest limit the loader starts under, in steps that are small beside the
  // memory of a run's start, up to where the listing has long been possible. No core file.
  bool started = false;
  // Limits under which the process died of SIGSEGV with nothing written, before any start.
  std::vector<int> silent_deaths;
  for (int kib = 1024; kib <= 8192; kib += 16) {
    const std::string limit = "ulimit -c 0 && ulimit -v " + std::to_string(kib);
    const test::ProgramResult result = RunLimited(dir.Path(), limit, "*.wpm");
    // The dynamic loader's own failure ("error while loading shared libraries", "cannot
    // allocate TLS data structures"): the program never ran.
    const bool loader_failed = result.status == 127 && result.out.empty();
    // Just above what the kernel needs to map a larger (unoptimised) program, the loader itself
    // dies where it would say it ran short (glibc's loader reads a null object name in its
    // error path). Such a death is the loader's when the loader reports a failure at a higher
    // limit still: under a smaller limit the program cannot have got further.
    const bool died_silently =
        result.status == 128 + SIGSEGV && result.out.empty() && result.err.empty();
    if (!started && died_silently) {
      silent_deaths.push_back(kib);
      continue;
    }
    if (!started && loader_failed) {
      silent_deaths.clear();
      continue;
    }
    EXPECT_TRUE(silent_deaths.empty())
        << "died of SIGSEGV from ulimit -v " << silent_deaths.front() << " up";
    started = true;
    SCOPED_TRACE("ulimit -v " + std::to_string(kib) + ": status " + std::to_string(result.status) +
                 ", standard error: " + result.err);
    if (result.status == 0) {
      EXPECT_EQ(Visible(result.out), Visible(kMemoListing));
      continue;
    }
    EXPECT_EQ(result.status, 2);
    const bool out_of_memory = result.out == FatalReport("Out of memory", "1A2F:0119") ||
                               result.out == FatalReport("Out of memory", "1A2F:0286");
    EXPECT_TRUE(out_of_memory) << Visible(result.out);
    // Standard output is no terminal: the report's line is on standard error as well.
    const std::string report = result.out.substr(std::min<std::size_t>(2, result.out.size()));
    EXPECT_EQ(result.err, "kirvo: " + report.substr(0, report.find('\r')) + "\n");
    if (testing::Test::HasFailure()) break;  // one limit's story is enough
  }
  EXPECT_TRUE(started) << "the program never started under 8 MiB";
}

}  // namespace
}  // namespace kirvo
