#include "dos/file_access.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "dos/find.hpp"
#include "dos/session.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::DosPathOf;
using test::ScratchDirectory;

using Head = std::array<unsigned char, 128>;

// The head's text up to its first zero byte: each test file holds its own host name.
std::string Text(const Head& head) {
  return std::string(reinterpret_cast<const char*>(head.data()),
                     std::find(head.begin(), head.end(), 0) - head.begin());
}

struct Outcome {
  std::optional<FileFailure> failure;
  std::string text;
};

Outcome Read(std::string_view dos_path) {
  Head head;
  head.fill(0xEE);
  Outcome outcome;
  outcome.failure = ReadListedFileHead(dos_path, head);
  outcome.text = Text(head);
  return outcome;
}

class ReadListedFileHeadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"memo.wpm", "MEMO.WPM", "Memo.wpm", "signoff", "a.b",
                             "My Letter Macro.wpm", "sub dir/inner.wpm", "empty.wpm"}) {
      scratch.AddFile(name, std::string_view(name) == "empty.wpm" ? "" : name);
    }
    scratch.AddDirectory("dir.wpm");
    ASSERT_EQ(::mkfifo((scratch.Path() / "pipe").c_str(), 0600), 0);
    base = DosPathOf(scratch.Path()) + "\\";
  }

  ScratchDirectory scratch;
  std::string base;
  DosSession dos;
};

TEST_F(ReadListedFileHeadTest, OpensTheHostFileBehindTheDosNameBeforeAnySearch) {
  struct Case {
    std::string listed;
    std::string text;  // the host file it opens
  };
  const Case cases[] = {
      {"MEMO.WPM", "MEMO.WPM"},
      {"MEMO~1.WPM", "Memo.wpm"},
      {"MEMO~2.WPM", "memo.wpm"},
      {"memo~2.wpm", "memo.wpm"},
      {"SIGNOFF.   ", "signoff"},
      {"SIGNOFF", "signoff"},
      {"A.B  ", "a.b"},
      {"MYLETT~1.WPM", "My Letter Macro.wpm"},
      {"SUBDIR~1\\INNER.WPM", "sub dir/inner.wpm"},
      {"EMPTY.WPM", ""},
  };
  for (const Case& c : cases) {
    DosSession session;
    const Outcome outcome = Read(base + c.listed);
    EXPECT_EQ(outcome.failure, std::nullopt) << c.listed;
    EXPECT_EQ(outcome.text, c.text) << c.listed;
  }

  test::CurrentDirectoryGuard guard(scratch.Path());
  DosSession session;
  EXPECT_EQ(Read("MEMO~1.WPM").text, "Memo.wpm");
  EXPECT_EQ(Read("C:A.B").text, "a.b");
}

TEST_F(ReadListedFileHeadTest, Failures) {
  struct Case {
    std::string path;
    FileOperation operation;
    DosError error;
  };
  const Case cases[] = {
      {base + "NOSUCH.WPM", FileOperation::Open, DosError::FileNotFound},
      {base + "NOSUCH\\MEMO.WPM", FileOperation::Open, DosError::PathNotFound},
      {base + "MEMO.WPM\\MEMO.WPM", FileOperation::Open, DosError::PathNotFound},
      {"D:\\MEMO.WPM", FileOperation::Open, DosError::PathNotFound},
      {base + "DIR.WPM", FileOperation::Open, DosError::InvalidAccess},
      {base + "PIPE", FileOperation::Open, DosError::FileNotFound},  // not in the DOS view
  };
  for (const Case& c : cases) {
    DosSession session;
    const Outcome outcome = Read(c.path);
    ASSERT_TRUE(outcome.failure.has_value()) << c.path;
    EXPECT_EQ(outcome.failure->operation, c.operation) << c.path;
    EXPECT_EQ(outcome.failure->error, c.error) << c.path;
    EXPECT_EQ(outcome.text, "") << "the head is cleared: " << c.path;
  }
}

TEST_F(ReadListedFileHeadTest, FileThatTurnedIntoSomethingElseIsNotRead) {
  ASSERT_EQ(Read(base + "SIGNOFF").failure, std::nullopt);  // the directory is read now
  fs::remove(scratch.Path() / "signoff");
  ASSERT_EQ(::mkfifo((scratch.Path() / "signoff").c_str(), 0600), 0);
  const Outcome outcome = Read(base + "SIGNOFF");
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(outcome.failure->operation, FileOperation::Open);
  EXPECT_EQ(outcome.failure->error, DosError::InvalidAccess);
}

TEST_F(ReadListedFileHeadTest, UnreadableFileIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  fs::permissions(scratch.Path() / "signoff", fs::perms::none);
  const Outcome outcome = Read(base + "SIGNOFF");
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(outcome.failure->operation, FileOperation::Open);
  EXPECT_EQ(outcome.failure->error, DosError::AccessDenied);
}

TEST_F(ReadListedFileHeadTest, OpensFromTheDirectoryTheLastSearchRead) {
  ScratchDirectory other;
  other.AddFile("memo.wpm", "other memo");
  FindRecord record;
  SetTransferAddress(&record);
  // The search's directory, whatever the path's text says: the report opens what was listed.
  ASSERT_EQ(FindFirstFile(DosPathOf(other.Path()) + "\\*.WPM", 0), 0);
  EXPECT_EQ(Read(base + "MEMO.WPM").text, "other memo");
  EXPECT_EQ(Read("MEMO.WPM").text, "other memo");
  // A failed search leaves the last successful one's directory.
  ASSERT_NE(FindFirstFile(base + "*.XYZ", 0), 0);
  EXPECT_EQ(Read(base + "MEMO.WPM").text, "other memo");
  ASSERT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
  const std::size_t readings = dos.GetDrive().Readings();
  EXPECT_EQ(Read(DosPathOf(other.Path()) + "\\MEMO.WPM").text, "MEMO.WPM");
  EXPECT_EQ(Read(base + "MEMO~1.WPM").text, "Memo.wpm");
  EXPECT_EQ(dos.GetDrive().Readings(), readings) << "no directory read per file";
}

TEST_F(ReadListedFileHeadTest, ListedNameKeepsItsFileWhenANewNameWouldTakeItsAlias) {
  FindRecord record;
  SetTransferAddress(&record);
  ASSERT_EQ(FindFirstFile(base + "MYLETT~1.WPM", 0), 0);
  const std::size_t readings = dos.GetDrive().Readings();
  scratch.AddFile("My Letter Aaa.wpm", "aaa");  // would be MYLETT~1.WPM in a new reading
  EXPECT_EQ(Read(base + "MYLETT~1.WPM").text, "My Letter Macro.wpm");
  EXPECT_EQ(Read(base + "MYLETT~2.WPM").failure->error, DosError::FileNotFound);
  EXPECT_EQ(dos.GetDrive().Readings(), readings);
}

}  // namespace
}  // namespace kirvo
