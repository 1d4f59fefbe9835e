#include "dos/find.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dos/drive.hpp"
#include "text/text.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;

using test::DosPathOf;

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

// Points the transfer address at its own record for the test's duration.
class UseRecord {
 public:
  UseRecord() : saved_(GetTransferAddress()) { SetTransferAddress(&record); }
  ~UseRecord() { SetTransferAddress(saved_); }
  FindRecord record;

 private:
  FindRecord* saved_;
};

struct Listing {
  std::uint16_t first_error = 0;
  std::vector<Found> found;
};

// Every entry one search returns, in order.
Listing FindAll(std::string_view spec, std::uint16_t mask) {
  UseRecord use;
  Listing listing;
  listing.first_error = FindFirstFile(spec, mask);
  if (listing.first_error != 0) return listing;
  listing.found.push_back(Decode(use.record));
  std::uint16_t error = 0;
  while ((error = FindNextFile()) == 0) listing.found.push_back(Decode(use.record));
  EXPECT_EQ(error, kErrNoMoreFiles);
  EXPECT_EQ(FindNextFile(), kErrNoMoreFiles);  // and it stays at the end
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
    ForgetDosDirectories();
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
  void TearDown() override {
    SetCriticalErrorHandler(nullptr);
    ForgetDosDirectories();
  }

  ScratchDirectory scratch;
  std::string base;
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
      {"SIGNOFF.", 0, {"SIGNOFF"}},
  };
  for (const Case& c : cases) {
    Listing listing = FindAll(base + c.pattern, c.mask);
    if (c.names.empty()) {
      EXPECT_EQ(listing.first_error, kErrNoMoreFiles) << c.pattern;
    } else {
      EXPECT_EQ(listing.first_error, 0) << c.pattern;
    }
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
  EXPECT_EQ(FindAll(base + ".", 0).first_error, kErrNoMoreFiles);
  EXPECT_EQ(FindAll(base + "SUB\\*.*", kAttrDirectory).found.size(), 2u);

  Listing root = FindAll("\\*.*", kAttrDirectory);
  ASSERT_EQ(root.first_error, 0);
  for (const Found& f : root.found) EXPECT_TRUE(f.name != "." && f.name != "..");
  EXPECT_EQ(FindAll("\\.", kAttrDirectory).first_error, kErrNoMoreFiles);
}

TEST_F(FindFirstFileTest, RecordContents) {
  fs::path locked = scratch.AddFile("locked.wpm", "12345");
  fs::permissions(locked, fs::perms::owner_read);
  ASSERT_TRUE(test::SetLocalModificationTime(locked, 1995, 12, 24, 8, 7, 59));

  UseRecord use;
  use.record.bytes.fill(0xEE);
  ASSERT_EQ(FindFirstFile(base + "LOCKED.WPM", 0), 0);
  Found found = Decode(use.record);
  EXPECT_EQ(found.name, "LOCKED.WPM");
  EXPECT_EQ(found.attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(found.size, 5u);
  EXPECT_EQ(found.time, (8 << 11) | (7 << 5) | 29);
  EXPECT_EQ(found.date, (15 << 9) | (12 << 5) | 24);
  EXPECT_EQ(use.record.bytes[FindRecord::kName + 10], 0);  // zero-terminated
  EXPECT_EQ(use.record.bytes[43], 0xEE);                   // beyond the 43 bytes: untouched

  ASSERT_EQ(FindFirstFile(base + "SIGNOFF", 0), 0);
  EXPECT_EQ(Decode(use.record).name, "SIGNOFF");  // no dot without extension
  EXPECT_EQ(Decode(use.record).size, 1u);

  ASSERT_EQ(FindFirstFile(base + "PROFIL~1", kAttrHidden), 0);
  EXPECT_EQ(Decode(use.record).attributes, kAttrArchive | kAttrHidden);

  ASSERT_EQ(FindFirstFile(base + "LINK.WPM", 0), 0);
  EXPECT_EQ(Decode(use.record).size, 10u);  // links are followed
}

TEST_F(FindFirstFileTest, Errors) {
  struct Case {
    std::string spec;
    std::uint16_t mask;
    std::uint16_t error;
  };
  const Case cases[] = {
      {base + "NOSUCH\\*.*", 0, kErrPathNotFound},
      {base + "MEMO.WPM\\*.*", 0, kErrPathNotFound},
      {"D:\\*.*", 0, kErrInvalidDrive},
      {"a:*.*", 0, kErrInvalidDrive},
      {base + "SUB\\", 0, kErrNoMoreFiles},
      {base, kAttrDirectory, kErrNoMoreFiles},
      {base + "*.XYZ", 0, kErrNoMoreFiles},
      {base + "NOSUCH.WPM", 0, kErrNoMoreFiles},
      {base + ".WPM", 0, kErrFileNotFound},
      {base + "A.B.C", 0, kErrFileNotFound},
      {base + "A+B", 0, kErrFileNotFound},
      {base + "\\*.*", 0, kErrPathNotFound},
      {"\\..\\*.*", 0, kErrPathNotFound},
      {"C:\\" + std::string(5000, 'A') + "\\*.*", 0, kErrPathNotFound},
      {base + std::string("MEMO.WPM\0junk", 13), 0, 0},
  };
  for (const Case& c : cases) {
    UseRecord use;
    EXPECT_EQ(FindFirstFile(c.spec, c.mask), c.error) << c.spec;
  }
}

TEST_F(FindFirstFileTest, EmptyNamePartInTheCurrentDirectory) {
  fs::path saved = fs::current_path();
  fs::current_path(scratch.Path());
  UseRecord use;
  EXPECT_EQ(FindFirstFile("C:", 0), kErrNoMoreFiles);
  EXPECT_EQ(FindFirstFile("C:MEMO.WPM", 0), 0);
  EXPECT_EQ(FindFirstFile("sub/../memo.wpm", 0), 0);
  EXPECT_EQ(Decode(use.record).name, "MEMO.WPM");
  fs::current_path(saved);
}

TEST_F(FindFirstFileTest, UnreadableDirectoryIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  fs::path closed = scratch.AddDirectory("closed");
  fs::permissions(closed, fs::perms::owner_exec);
  UseRecord use;
  EXPECT_EQ(FindFirstFile(base + "CLOSED\\*.*", 0), kErrAccessDenied);
  fs::permissions(closed, fs::perms::owner_all);
}

TEST_F(FindFirstFileTest, SearchesOnDifferentRecordsAreIndependent) {
  UseRecord first;
  ASSERT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
  std::vector<std::string> a = {Decode(first.record).name};
  {
    UseRecord second;
    ASSERT_EQ(FindFirstFile(base + "*", 0), 0);
    EXPECT_EQ(Decode(second.record).name, "SIGNOFF");
    EXPECT_EQ(FindNextFile(), kErrNoMoreFiles);
  }
  while (FindNextFile() == 0) a.push_back(Decode(first.record).name);
  EXPECT_EQ(Sorted(a),
            (std::vector<std::string>{"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "REPORT.WPM"}));

  // A new search on a record replaces its old one.
  ASSERT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
  ASSERT_EQ(FindFirstFile(base + "*", 0), 0);
  EXPECT_EQ(FindNextFile(), kErrNoMoreFiles);
  // A failed one leaves nothing to continue.
  ASSERT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
  ASSERT_EQ(FindFirstFile(base + "*.XYZ", 0), kErrNoMoreFiles);
  EXPECT_EQ(FindNextFile(), kErrNoMoreFiles);
}

using FindNextFileTest = FindFirstFileTest;

TEST_F(FindNextFileTest, EntriesGoneSinceFindFirstArePassedOver) {
  ScratchDirectory other;
  for (const char* name : {"a.wpm", "b.wpm", "c.wpm", "d.wpm"}) other.AddFile(name);
  UseRecord use;
  ASSERT_EQ(FindFirstFile(DosPathOf(other.Path()) + "\\*.WPM", 0), 0);
  std::string first = Decode(use.record).name;
  std::string kept = first == "A.WPM" ? "B.WPM" : "A.WPM";
  for (const char* name : {"a.wpm", "b.wpm", "c.wpm", "d.wpm"}) {
    if (UpperAscii(name) != first && UpperAscii(name) != kept) fs::remove(other.Path() / name);
  }
  ASSERT_EQ(FindNextFile(), 0);
  EXPECT_EQ(Decode(use.record).name, kept);
  EXPECT_EQ(FindNextFile(), kErrNoMoreFiles);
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

TEST_F(FindFirstFileTest, ReadsTheDirectoryAgainOnlyWhenItHasChanged) {
  ScratchDirectory other;
  other.AddFile("a.wpm");
  other.AddFile("b.wpm");
  timespec now{};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
  const timespec settled[2] = {{now.tv_sec - 10, 0}, {now.tv_sec - 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.Path().c_str(), settled, 0), 0);
  const std::string spec = DosPathOf(other.Path()) + "\\*.WPM";

  const std::vector<std::string> both = {"A.WPM", "B.WPM"};
  EXPECT_EQ(Sorted(Names(FindAll(spec, 0))), both);
  if (!LatestDosDirectory(other.Path().string()).directory->Stamp().comparable) {
    GTEST_SKIP() << "file system keeps no directory times";
  }
  // The directories of the path were read on the way, once.
  const std::uint64_t readings = HostDirectoryReadings();
  EXPECT_EQ(Sorted(Names(FindAll(spec, 0))), both);
  EXPECT_EQ(HostDirectoryReadings(), readings);

  other.AddFile("c.wpm");
  EXPECT_EQ(Sorted(Names(FindAll(spec, 0))), (std::vector<std::string>{"A.WPM", "B.WPM", "C.WPM"}));
  EXPECT_EQ(HostDirectoryReadings(), readings + 1);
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

  InjectDeviceFault(kCriticalDriveNotReady);
  EXPECT_EQ(FindFirstFile(base + "*.WPM", 0), kErrFailOnCritical);
  EXPECT_EQ(handler_codes, std::vector<std::uint8_t>{kCriticalDriveNotReady});

  // The second find meets the fault; the search goes on after it.
  handler_codes.clear();
  InjectDeviceFault(kCriticalGeneralFailure, 1);
  ASSERT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
  std::set<std::string> names = {Decode(use.record).name};
  EXPECT_EQ(FindNextFile(), kErrFailOnCritical);
  EXPECT_EQ(handler_codes, std::vector<std::uint8_t>{kCriticalGeneralFailure});
  while (FindNextFile() == 0) names.insert(Decode(use.record).name);
  EXPECT_EQ(names.size(), 4u);

  // Without a handler nobody is asked and the find still fails.
  SetCriticalErrorHandler(nullptr);
  InjectDeviceFault(kCriticalDriveNotReady);
  EXPECT_EQ(FindFirstFile(base + "*.WPM", 0), kErrFailOnCritical);
  EXPECT_EQ(FindFirstFile(base + "*.WPM", 0), 0);
}

TEST(SetTransferAddress, GetReturnsWhatWasSet) {
  FindRecord* saved = GetTransferAddress();
  ASSERT_NE(saved, nullptr);  // finds have a record before anyone sets one
  FindRecord mine;
  SetTransferAddress(&mine);
  EXPECT_EQ(GetTransferAddress(), &mine);
  SetTransferAddress(saved);
  EXPECT_EQ(GetTransferAddress(), saved);
}

}  // namespace
}  // namespace kirvo
