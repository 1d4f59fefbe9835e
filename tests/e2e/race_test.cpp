// A directory that changes under the program: a writer thread makes, renames and removes
// macros, and swaps some for pipes, directories and links, while the program lists the
// directory again and again. Each run must end on its own, list nothing twice and nothing
// that never was there, and list every macro that nobody touched unless a listed file went
// away under it, which ends the run with a fatal report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;

using test::kHeading;
using test::MacroFile;
using test::ProgramResult;
using test::ProgramRun;
using test::ScratchDirectory;
using test::Visible;

constexpr int kKept = 50;
constexpr int kChurned = 120;

std::string Numbered(const char* format, int number) {
  char name[32];
  std::snprintf(name, sizeof name, format, number);
  return name;
}

std::string ChurnName(int i) {
  return Numbered("CHURN%03d.WPM", i);
}

// Makes, renames and removes the churned names until told to stop, never a kept one.
class Writer {
 public:
  explicit Writer(const fs::path& directory) : directory_(directory) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Writer() { Stop(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Steps() const { return steps_; }
  // Whether the churned name `i` (as a .WPM) has been made, of whatever kind, so far.
  bool EverMade(int i) const { return made_[static_cast<std::size_t>(i)]; }

 private:
  std::string PathOf(std::string_view name) const { return (directory_ / name).string(); }

  // Whatever is at the name goes: a file, pipe or link, or an empty directory.
  void Remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
  }

  void WriteMacro(const std::string& path, int i) {
    const std::string bytes = MacroFile(Numbered("Churned %03d", i));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // In two halves, so that a run may meet a macro half written.
    const std::size_t half = bytes.size() / 2;
    [[maybe_unused]] ssize_t a = ::write(fd, bytes.data(), half);
    [[maybe_unused]] ssize_t b = ::write(fd, bytes.data() + half, bytes.size() - half);
    ::close(fd);
  }

  void Step(std::minstd_rand& random) {
    const int i = static_cast<int>(random() % kChurned);
    const int j = static_cast<int>(random() % kChurned);
    const std::string wpm = PathOf(ChurnName(i));
    const std::string txt = PathOf(Numbered("CHURN%03d.TXT", i));
    auto make = [&](int k) { made_[static_cast<std::size_t>(k)] = true; };
    switch (random() % 8) {
      case 0:
      case 1:
        make(i);
        Remove(wpm);
        WriteMacro(wpm, i);
        break;
      case 2:  // from a name that does not match into one that does
        WriteMacro(txt, i);
        make(i);
        ::rename(txt.c_str(), wpm.c_str());
        break;
      case 3:  // a matching name renamed to another matching name, or away
        make(j);
        if (::rename(wpm.c_str(), PathOf(ChurnName(j)).c_str()) != 0) ::rmdir(wpm.c_str());
        break;
      case 4:
        Remove(wpm);
        break;
      case 5:
        make(i);
        Remove(wpm);
        ::mkfifo(wpm.c_str(), 0644);
        break;
      case 6:
        make(i);
        Remove(wpm);
        ::mkdir(wpm.c_str(), 0755);
        break;
      case 7: {
        make(i);
        Remove(wpm);
        // To a kept macro, to a churned one, or to nothing.
        const std::string target = random() % 3 == 0   ? Numbered("KEEP%02d.WPM", i % kKept)
                                   : random() % 2 == 0 ? ChurnName(j)
                                                       : "nowhere";
        [[maybe_unused]] int linked = ::symlink(target.c_str(), wpm.c_str());
        break;
      }
    }
  }

  void Run() {
    std::minstd_rand random(20240611);
    while (!stop_) {
      Step(random);
      ++steps_;
    }
  }

  fs::path directory_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> steps_ = 0;
  std::array<std::atomic<bool>, kChurned> made_{};
  std::thread thread_;
};

struct Listing {
  std::vector<std::string> names;  // "KEEP07.WPM"
  bool complete = false;           // the report ran to its end
  std::string fatal;               // the fatal report, if one ended the run
};

// The listed names of a report, with what ended it.
Listing ParseReport(std::string_view out) {
  Listing listing;
  // The heading comes with the first macro; a file gone before that ends the run first.
  if (out.substr(0, kHeading.size()) != kHeading) {
    if (out.starts_with("\r\n")) listing.fatal = std::string(out);
    return listing;
  }
  out.remove_prefix(kHeading.size());
  for (;;) {
    const std::size_t end = out.find("\r\n");
    if (end == std::string_view::npos) return listing;
    const std::string_view line = out.substr(0, end);
    out.remove_prefix(end + 2);
    if (line.empty()) break;
    std::string name(line.substr(0, 8));
    name.erase(name.find_last_not_of(' ') + 1);
    const std::string_view extension = line.substr(9, 3);
    listing.names.push_back(name + "." + std::string(extension));
  }
  if (out.empty()) {
    listing.complete = true;
  } else {
    listing.fatal = std::string(out);
  }
  return listing;
}

TEST(Race, ListingsOfAChangingDirectoryStayTrue) {
  ScratchDirectory scratch;
  std::set<std::string> kept;
  for (int k = 0; k < kKept; ++k) {
    const std::string name = Numbered("KEEP%02d.WPM", k);
    scratch.AddFile(name, MacroFile(Numbered("Kept %02d", k)));
    kept.insert(name);
  }
  scratch.AddFile("OTHER.DOC", "not a macro");

  Writer writer(scratch.Path());
  ProgramRun run;
  run.arguments = {"*.wpm"};
  run.directory = scratch.Path();
  run.limit = std::chrono::seconds(10);

  // Enough runs and enough changes to meet the races, but a bounded time in all.
  const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int runs = 0;
  int complete = 0;
  while (runs < 200 && (runs < 40 || writer.Steps() < 5000) &&
         std::chrono::steady_clock::now() < budget) {
    const ProgramResult result = test::RunProgram(run);
    ++runs;
    SCOPED_TRACE("run " + std::to_string(runs) + ": " + Visible(result.out));
    ASSERT_TRUE(result.status == 0 || result.status == 1 || result.status == 2)
        << "status " << result.status << ", standard error: " << result.err;
    const Listing listing = ParseReport(result.out);
    ASSERT_TRUE(listing.complete || !listing.fatal.empty()) << "no report";
    if (!listing.fatal.empty()) {
      EXPECT_TRUE(listing.fatal.find("File not found") != std::string::npos ||
                  listing.fatal.find("Path/File access error") != std::string::npos)
          << "fatal report " << Visible(listing.fatal);
    }

    std::set<std::string> listed;
    for (const std::string& name : listing.names) {
      EXPECT_TRUE(listed.insert(name).second) << name << " listed twice";
      int churned = -1;
      if (!kept.contains(name)) {
        EXPECT_EQ(std::sscanf(name.c_str(), "CHURN%3d.WPM", &churned), 1)
            << name << " was never made";
        if (churned >= 0 && churned < kChurned) {
          EXPECT_TRUE(writer.EverMade(churned)) << name << " was never made";
        }
      }
    }
    if (listing.complete) {
      ++complete;
      for (const std::string& name : kept) {
        EXPECT_TRUE(listed.contains(name)) << name << " untouched but not listed";
      }
    }
  }
  writer.Stop();
  RecordProperty("runs", runs);
  RecordProperty("complete_runs", complete);
  RecordProperty("writer_steps", writer.Steps());

  // Once the writer is done, a run over what it left lists to the end.
  const ProgramResult still = test::RunProgram(run);
  EXPECT_EQ(still.status, 0) << Visible(still.out);
  const Listing listing = ParseReport(still.out);
  EXPECT_TRUE(listing.complete) << Visible(still.out);
  const std::set<std::string> listed(listing.names.begin(), listing.names.end());
  EXPECT_EQ(listed.size(), listing.names.size());
  for (const std::string& name : kept) EXPECT_TRUE(listed.contains(name)) << name;
}

const std::string kMemoListing = kHeading + "MEMO     WPM    Memo\r\n\r\n";

TEST(Race, WhatTakesAListedNameAfterTheSearchIsNeverOpened) {
  struct Case {
    const char* what;
    std::vector<std::string> rules;  // of the fault shim
    std::string out;
    int status;
  };
  const std::string refused =
      "\r\nPath/File access error in module KIRVO    at address 1A2F:03C4\r\n";
  const Case cases[] = {
      // A pipe without a writer would block a reader for good; a device could do anything.
      {"a pipe", {"KIRVO_SWAP_OPEN=MEMO.WPM:fifo"}, refused, 2},
      {"a link to a device", {"KIRVO_SWAP_OPEN=MEMO.WPM:device"}, refused, 2},
      // Where /proc is not there to reopen the file by its inode, the name is opened again.
      {"nothing, without /proc", {"KIRVO_NO_PROC=1"}, kMemoListing, 0},
      {"a pipe, without /proc", {"KIRVO_NO_PROC=1", "KIRVO_SWAP_OPEN=MEMO.WPM:fifo"}, refused, 2},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    scratch.AddFile("MEMO.WPM", MacroFile("Memo"));
    ProgramRun run;
    run.arguments = {"*.wpm"};
    run.directory = scratch.Path();
    run.environment = test::FaultShimEnvironment(KIRVO_FAULT_SHIM, c.rules);
    run.limit = std::chrono::seconds(10);
    const ProgramResult result = test::RunProgram(run);
    EXPECT_EQ(Visible(result.out), Visible(c.out)) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    const bool without_proc = c.rules.front() == "KIRVO_NO_PROC=1";
    if (!without_proc) {
      EXPECT_EQ(result.err.find("fault shim: opened"), std::string::npos)
          << c.what << ": " << result.err;
    }
  }
}

TEST(Race, ALeasedFileIsListedOnceItsHolderLetsGo) {
  ScratchDirectory scratch;
  const fs::path memo = scratch.AddFile("MEMO.WPM", MacroFile("Memo"));
  // It lets go a while after the kernel asked it to: a reader that does not wait has given up
  // by then.
  test::LeaseHolder holder(memo, [] {
    ::poll(nullptr, 0, 200);
    return true;
  });
  if (!holder.Leased()) GTEST_SKIP() << "no leases on this file system";
  ProgramRun run;
  run.arguments = {"*.wpm"};
  run.directory = scratch.Path();
  run.limit = std::chrono::seconds(30);
  const ProgramResult result = test::RunProgram(run);
  EXPECT_EQ(Visible(result.out), Visible(kMemoListing));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(holder.Broken()) << "the lease was never broken";
}

}  // namespace
}  // namespace kirvo
