#include "dos/find.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dos/file_access.hpp"
#include "dos/session.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::DosPathOf;
using test::ScratchDirectory;

// Error numbers as DOS gives them.
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kInvalidDrive = 15;
constexpr std::uint16_t kNoMoreFiles = 18;
constexpr std::uint16_t kFailOnCritical = 83;

struct Found {
  std::string name;
  std::uint8_t attributes = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
};

Found Decode(const FindRecord& record) {
  const auto* bytes = record.bytes.data();
  Found found;
  found.name = reinterpret_cast<const char*>(bytes + FindRecord::kName);
  found.attributes = bytes[FindRecord::kAttribute];
  found.time = static_cast<std::uint16_t>(bytes[22] | bytes[23] << 8);
  found.date = static_cast<std::uint16_t>(bytes[24] | bytes[25] << 8);
  found.size = static_cast<std::uint32_t>(bytes[26] | bytes[27] << 8 | bytes[28] << 16 |
                                          static_cast<std::uint32_t>(bytes[29]) << 24);
  return found;
}

// The record with everything a find leaves out filled in, as the search module reads it.
Found Completed(FindRecord& record) {
  CompleteFindRecord(record);
  return Decode(record);
}

// Points the transfer address at its own record for the object's lifetime.
class UseRecord {
 public:
  UseRecord() : saved_(GetTransferAddress()) { SetTransferAddress(&record); }
  ~UseRecord() { SetTransferAddress(saved_); }
  UseRecord(const UseRecord&) = delete;
  UseRecord& operator=(const UseRecord&) = delete;
  FindRecord record;

 private:
  FindRecord* saved_;
};

struct Listing {
  std::uint16_t first_error = 0;
  std::vector<Found> found;
};

// Every entry one search returns, in order, completed.
Listing FindAll(std::string_view spec, std::uint16_t mask) {
  UseRecord use;
  Listing listing;
  listing.first_error = FindFirstFile(spec, mask);
  if (listing.first_error != 0) return listing;
  listing.found.push_back(Completed(use.record));
  std::uint16_t error = 0;
  while ((error = FindNextFile()) == 0) listing.found.push_back(Completed(use.record));
  EXPECT_EQ(error, kNoMoreFiles);
  EXPECT_EQ(FindNextFile(), kNoMoreFiles);  // and it stays at the end
  return listing;
}

std::vector<std::string> Names(const Listing& listing) {
  std::vector<std::string> names;
  for (const Found& f : listing.found) names.push_back(f.name);
  return names;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class FindFirstFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.AddFile("memo.wpm", "0123456789");
    scratch.AddFile("REPORT.WPM", "ab");
    scratch.AddFile("signoff", "x");
    scratch.AddFile("notes.txt");
    scratch.AddFile(".profile");
    scratch.AddFile("My Letter Macro.wpm");
    scratch.AddDirectory("X.WPM");
    scratch.AddDirectory("sub");
    ASSERT_EQ(::mkfifo((scratch.Path() / "pipe.wpm").c_str(), 0600), 0);
    fs::create_symlink("nowhere", scratch.Path() / "dangling.wpm");
    fs::create_symlink("loop2.wpm", scratch.Path() / "loop1.wpm");
    fs::create_symlink("loop1.wpm", scratch.Path() / "loop2.wpm");
    fs::create_symlink("memo.wpm", scratch.Path() / "link.wpm");
    base = DosPathOf(scratch.Path()) + "\\";
  }

  ScratchDirectory scratch;
  std::string base;
  DosSession dos;
};

TEST_F(FindFirstFileTest, MaskAndPatternChooseTheEntries) {
  using Names_ = std::vector<std::string>;
  struct Case {
    std::string pattern;
    std::uint16_t mask;
    Names_ names;
  };
  const Case cases[] = {
      {"*.WPM", 0, {"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "REPORT.WPM"}},
      {"*.wpm", 0, {"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "REPORT.WPM"}},
      {"*.*", 0, {"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "NOTES.TXT", "REPORT.WPM", "SIGNOFF"}},
      {"*", 0, {"SIGNOFF"}},
      {"*.*",
       kAttrHidden,
       {"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "NOTES.TXT", "PROFIL~1", "REPORT.WPM", "SIGNOFF"}},
      {"*.WPM", kAttrDirectory, {"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "REPORT.WPM", "X.WPM"}},
      {"X.WPM", 0, {}},
      {"X.WPM", kAttrDirectory, {"X.WPM"}},
      {"M*.WPM", 0, {"MEMO.WPM", "MYLETT~1.WPM"}},
      {"MEMO.WPM", 0, {"MEMO.WPM"}},
      {"memo.wpm", kAttrReadOnly | kAttrArchive, {"MEMO.WPM"}},
      {"SIGNOFF.", 0, {"SIGNOFF"}},
      {"*.T*", 0, {"NOTES.TXT"}},
  };
  for (const Case& c : cases) {
    Listing listing = FindAll(base + c.pattern, c.mask);
    EXPECT_EQ(listing.first_error, c.names.empty() ? kNoMoreFiles : 0) << c.pattern;
    EXPECT_EQ(Sorted(Names(listing)), c.names) << c.pattern << " mask " << c.mask;
  }
}

TEST_F(FindFirstFileTest, DotEntriesComeFirstWithDirectoriesOutsideTheRoot) {
  Listing listing = FindAll(base + "*.*", kAttrDirectory);
  ASSERT_GE(listing.found.size(), 2u);
  EXPECT_EQ(listing.found[0].name, ".");
  EXPECT_EQ(listing.found[1].name, "..");
  EXPECT_EQ(listing.found[0].attributes, kAttrDirectory);
  std::vector<std::string> names = Names(listing);
  EXPECT_EQ(std::count(names.begin(), names.end(), "."), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "SUB"), 1);

  EXPECT_EQ(Names(FindAll(base + ".", kAttrDirectory)), std::vector<std::string>{"."});
  EXPECT_EQ(Names(FindAll(base + "..", kAttrDirectory)), std::vector<std::string>{".."});
  EXPECT_EQ(FindAll(base + ".", 0).first_error, kNoMoreFiles);
  EXPECT_EQ(Names(FindAll(base + "SUB\\*.*", kAttrDirectory)),
            (std::vector<std::string>{".", ".."}));

  Listing root = FindAll("\\*.*", kAttrDirectory);
  ASSERT_EQ(root.first_error, 0);
  for (const Found& f : root.found) EXPECT_TRUE(f.name != "." && f.name != "..");
  EXPECT_EQ(FindAll("\\.", kAttrDirectory).first_error, kNoMoreFiles);
}

TEST_F(FindFirstFileTest, RecordContents) {
  const fs::path locked = scratch.AddFile("locked.wpm", "12345");
  fs::permissions(locked, fs::perms::owner_read);
  ASSERT_TRUE(test::SetLocalModificationTime(locked, 1995, 12, 24, 8, 7, 59));

  UseRecord use;
  use.record.bytes.fill(0xEE);
  ASSERT_EQ(FindFirstFile(base + "LOCKED.WPM", 0), 0);
  const Found found = Completed(use.record);
  EXPECT_EQ(found.name, "LOCKED.WPM");
  EXPECT_EQ(found.attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(found.size, 5u);
  EXPECT_EQ(found.time, (8 << 11) | (7 << 5) | 29);
  EXPECT_EQ(found.date, (15 << 9) | (12 << 5) | 24);
  EXPECT_EQ(use.record.bytes[FindRecord::kName + 10], 0);  // zero-terminated
  EXPECT_EQ(use.record.bytes[43], 0xEE);                   // beyond the 43 bytes: untouched

  ASSERT_EQ(FindFirstFile(base + "SIGNOFF", 0), 0);
  EXPECT_EQ(Completed(use.record).name, "SIGNOFF");  // no dot without extension
  EXPECT_EQ(Completed(use.record).size, 1u);

  ASSERT_EQ(FindFirstFile(base + "PROFIL~1", kAttrHidden), 0);
  EXPECT_EQ(Completed(use.record).attributes, kAttrArchive | kAttrHidden);

  ASSERT_EQ(FindFirstFile(base + "LINK.WPM", 0), 0);
  EXPECT_EQ(Completed(use.record).size, 10u);  // links are followed

  ASSERT_EQ(FindFirstFile(base + "X.WPM", kAttrDirectory), 0);
  EXPECT_EQ(Completed(use.record).attributes, kAttrDirectory);
  EXPECT_EQ(Completed(use.record).size, 0u);
}

TEST_F(FindFirstFileTest, TimeAndSizeAreFilledOnlyWhenAsked) {
  const fs::path memo = scratch.Path() / "memo.wpm";
  UseRecord use;
  use.record.bytes.fill(0xEE);
  ASSERT_EQ(FindFirstFile(base + "MEMO.WPM", 0), 0);
  Found listed = Decode(use.record);
  EXPECT_EQ(listed.name, "MEMO.WPM");
  EXPECT_EQ(listed.attributes, kAttrArchive) << "what the listing tells";
  EXPECT_EQ(listed.time, 0);
  EXPECT_EQ(listed.date, 0);
  EXPECT_EQ(listed.size, 0u);

  // The details are the host's at the time they are asked for.
  std::ofstream(memo, std::ios::app) << "more";
  fs::permissions(memo, fs::perms::owner_read);
  ASSERT_TRUE(test::SetLocalModificationTime(memo, 2001, 2, 3, 4, 5, 6));
  const Found completed = Completed(use.record);
  EXPECT_EQ(completed.name, "MEMO.WPM");
  EXPECT_EQ(completed.attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(completed.size, 14u);
  EXPECT_EQ(completed.date, (21 << 9) | (2 << 5) | 3);
  EXPECT_EQ(completed.time, (4 << 11) | (5 << 5) | 3);

  // A record that no find filled is left as it is.
  FindRecord untouched;
  untouched.bytes.fill(0xEE);
  CompleteFindRecord(untouched);
  EXPECT_EQ(untouched.bytes[FindRecord::kSize], 0xEE);
}

TEST_F(FindFirstFileTest, CompletingAfterTheLastMatchKeepsTheDetailsOfTheEntryFound) {
  ScratchDirectory other;
  other.AddFile("one", "1");
  other.AddFile("two", "22");
  other.AddFile("three", "333");
  const std::string directory = DosPathOf(other.Path()) + "\\";
  // The entry the host delivers first, so that others come after it.
  const Listing all = FindAll(directory + "*", 0);
  ASSERT_EQ(all.found.size(), 3u);
  const Found first = all.found.front();

  UseRecord use;
  ASSERT_EQ(FindFirstFile(directory + first.name, 0), 0);
  ASSERT_EQ(FindNextFile(), kNoMoreFiles);
  const Found found = Completed(use.record);
  EXPECT_EQ(found.name, first.name);
  EXPECT_EQ(found.size, first.size) << "details of another entry than the record names";
}

TEST_F(FindFirstFileTest, Errors) {
  struct Case {
    std::string spec;
    std::uint16_t mask;
    std::uint16_t error;
  };
  const Case cases[] = {
      {base + "NOSUCH\\*.*", 0, kPathNotFound},
      {base + "MEMO.WPM\\*.*", 0, kPathNotFound},
      {base + "NOSUCH\\..\\MEMO.WPM", 0, 0},
      {"D:\\*.*", 0, kInvalidDrive},
      {"a:*.*", 0, kInvalidDrive},
      {base + "SUB\\", 0, kNoMoreFiles},
      {base, kAttrDirectory, kNoMoreFiles},
      {base + "*.XYZ", 0, kNoMoreFiles},
      {base + "NOSUCH.WPM", 0, kNoMoreFiles},
      {base + "..", 0, kNoMoreFiles},
      {base + ".WPM", 0, kFileNotFound},
      {base + "A.B.C", 0, kFileNotFound},
      {base + "A+B", 0, kFileNotFound},
      {base + "A B", 0, kFileNotFound},
      {base + "\\*.*", 0, kPathNotFound},
      {"\\..\\*.*", 0, kPathNotFound},
      {"C:\\" + std::string(5000, 'A') + "\\*.*", 0, kPathNotFound},
      {base + std::string(5000, 'A'), 0, kPathNotFound},
      {base + std::string("MEMO.WPM\0junk", 13), 0, 0},
  };
  for (const Case& c : cases) {
    DosSession session;
    UseRecord use;
    EXPECT_EQ(FindFirstFile(c.spec, c.mask), c.error) << c.spec.substr(0, 200);
  }
}

TEST_F(FindFirstFileTest, EmptyNamePartInTheCurrentDirectory) {
  test::CurrentDirectoryGuard guard(scratch.Path());
  DosSession session;  // its drive takes the current directory now
  UseRecord use;
  EXPECT_EQ(FindFirstFile("C:", 0), kNoMoreFiles);
  EXPECT_EQ(FindFirstFile("C:MEMO.WPM", 0), 0);
  EXPECT_EQ(FindFirstFile("sub/../memo.wpm", 0), 0);
  EXPECT_EQ(Decode(use.record).name, "MEMO.WPM");
}

TEST_F(FindFirstFileTest, UnreadableDirectoryIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  const fs::path closed = scratch.AddDirectory("closed");
  fs::permissions(closed, fs::perms::owner_exec);
  UseRecord use;
  EXPECT_EQ(FindFirstFile(base + "CLOSED\\*.*", 0), kAccessDenied);
}

TEST_F(FindFirstFileTest, SearchesOnDifferentRecordsAreIndependent) {
  UseRecord first;
  ASSERT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
  std::vector<std::string> a = {Decode(first.record).name};
  {
    UseRecord second;
    ASSERT_EQ(FindFirstFile(base + "*", 0), 0);
    EXPECT_EQ(Decode(second.record).name, "SIGNOFF");
    EXPECT_EQ(FindNextFile(), kNoMoreFiles);
  }
  while (FindNextFile() == 0) a.push_back(Decode(first.record).name);
  EXPECT_EQ(Sorted(a),
            (std::vector<std::string>{"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "REPORT.WPM"}));

  // A new search on a record replaces its old one.
  ASSERT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
  ASSERT_EQ(FindFirstFile(base + "*", 0), 0);
  EXPECT_EQ(FindNextFile(), kNoMoreFiles);
  // A failed one leaves nothing to continue.
  ASSERT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
  ASSERT_EQ(FindFirstFile(base + "*.XYZ", 0), kNoMoreFiles);
  EXPECT_EQ(FindNextFile(), kNoMoreFiles);
}

TEST_F(FindFirstFileTest, ManyLongNamesAreEachFoundOnce) {
  ScratchDirectory other;
  for (int i = 0; i < 600; ++i) other.AddFile("Long Macro Name " + std::to_string(i) + ".wpm");
  Listing listing = FindAll(DosPathOf(other.Path()) + "\\*.WPM", 0);
  std::set<std::string> names;
  for (const Found& f : listing.found) names.insert(f.name);
  EXPECT_EQ(listing.found.size(), 600u);
  EXPECT_EQ(names.size(), 600u);
}

TEST_F(FindFirstFileTest, CountingAndListingSeeOneReadingOfTheDirectory) {
  const std::string spec = base + "*.WPM";
  const std::vector<std::string> listed = {"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "REPORT.WPM"};
  EXPECT_EQ(Sorted(Names(FindAll(spec, 0))), listed);
  const std::size_t readings = dos.GetDrive().Readings();

  // Between the counting and the listing pass files come and go, and one that sorts first
  // would take the alias ~1 in a new reading.
  scratch.AddFile("new.wpm");
  scratch.AddFile("My Letter Aaa.wpm");
  fs::remove(scratch.Path() / "REPORT.WPM");
  EXPECT_EQ(Sorted(Names(FindAll(spec, 0))), listed);
  EXPECT_EQ(dos.GetDrive().Readings(), readings);

  // The file listed as MYLETT~1.WPM is still the one opened under that name.
  std::array<unsigned char, 128> head{};
  scratch.AddFile("My Letter Macro.wpm", "macro");
  EXPECT_EQ(ReadListedFileHead(base + "MYLETT~1.WPM", head), std::nullopt);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data())), "macro");
  EXPECT_EQ(dos.GetDrive().Readings(), readings);

  // The next run sees the directory as it is now.
  DosSession next;
  EXPECT_EQ(Sorted(Names(FindAll(spec, 0))),
            (std::vector<std::string>{"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "MYLETT~2.WPM",
                                      "NEW.WPM"}));
}

using FindNextFileTest = FindFirstFileTest;

TEST_F(FindNextFileTest, EntriesGoneSinceFindFirstAreStillListedButCannotBeOpened) {
  ScratchDirectory other;
  for (const char* name : {"a.wpm", "b.wpm", "c.wpm"}) other.AddFile(name, name);
  const std::string directory = DosPathOf(other.Path()) + "\\";
  UseRecord use;
  ASSERT_EQ(FindFirstFile(directory + "*.WPM", 0), 0);
  std::vector<std::string> names = {Decode(use.record).name};
  fs::remove(other.Path() / "b.wpm");
  while (FindNextFile() == 0) names.push_back(Decode(use.record).name);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"A.WPM", "B.WPM", "C.WPM"}));

  std::array<unsigned char, 128> head{};
  const std::optional<FileFailure> failure = ReadListedFileHead(directory + "B.WPM", head);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->operation, FileOperation::Open);
  EXPECT_EQ(failure->error, DosError::FileNotFound);
  EXPECT_EQ(ReadListedFileHead(directory + "C.WPM", head), std::nullopt);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data())), "c.wpm");
}

TEST_F(FindNextFileTest, WithoutASearchOnTheRecordThereIsNoMore) {
  UseRecord use;
  EXPECT_EQ(FindNextFile(), kNoMoreFiles);
}

using InjectDeviceFaultTest = FindFirstFileTest;

std::vector<std::uint8_t> handler_codes;
std::uint8_t RecordingHandler(std::uint8_t code) {
  handler_codes.push_back(code);
  return 3;
}

TEST_F(InjectDeviceFaultTest, DeviceFaultsGoThroughTheCriticalErrorEntry) {
  UseRecord use;
  handler_codes.clear();
  SetCriticalErrorHandler(&RecordingHandler);
  EXPECT_EQ(GetCriticalErrorHandler(), &RecordingHandler);

  InjectDeviceFault(2);  // drive not ready
  EXPECT_EQ(FindFirstFile(base + "*.WPM", 0), kFailOnCritical);
  EXPECT_EQ(handler_codes, std::vector<std::uint8_t>{2});

  // The second find meets the fault; the search goes on after it.
  handler_codes.clear();
  InjectDeviceFault(12, 1);  // general failure
  ASSERT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
  std::set<std::string> names = {Decode(use.record).name};
  EXPECT_EQ(FindNextFile(), kFailOnCritical);
  EXPECT_EQ(handler_codes, std::vector<std::uint8_t>{12});
  while (FindNextFile() == 0) names.insert(Decode(use.record).name);
  EXPECT_EQ(names.size(), 4u);

  // Without a handler nobody is asked and the find still fails.
  SetCriticalErrorHandler(nullptr);
  InjectDeviceFault(2);
  EXPECT_EQ(FindFirstFile(base + "*.WPM", 0), kFailOnCritical);
  EXPECT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
}

TEST(SetTransferAddress, GetReturnsWhatWasSet) {
  DosSession dos;
  FindRecord* initial = GetTransferAddress();
  ASSERT_NE(initial, nullptr);  // finds have a record before anyone sets one
  FindRecord mine;
  SetTransferAddress(&mine);
  EXPECT_EQ(GetTransferAddress(), &mine);
  SetTransferAddress(initial);
  EXPECT_EQ(GetTransferAddress(), initial);
}

TEST(DosSession, TheInnermostLiveSessionIsActive) {
  DosSession outer;
  EXPECT_EQ(&ActiveDosSession(), &outer);
  FindRecord mine;
  SetTransferAddress(&mine);
  SetCriticalErrorHandler(&RecordingHandler);
  {
    DosSession inner;
    EXPECT_EQ(&ActiveDosSession(), &inner);
    EXPECT_NE(GetTransferAddress(), &mine);
    EXPECT_EQ(GetCriticalErrorHandler(), nullptr);
  }
  EXPECT_EQ(&ActiveDosSession(), &outer);
  EXPECT_EQ(GetTransferAddress(), &mine);
  EXPECT_EQ(GetCriticalErrorHandler(), &RecordingHandler);
}

}  // namespace
}  // namespace kirvo
