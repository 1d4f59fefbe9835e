/*
 * Runs DOS file searches over real files in scratch directories and compares the records, error
 * numbers and file contents that come back. A DosSession supplies the search services and the
 * drive; a find writes its match into the record at the current transfer address, so UseRecord
 * installs one before FindFirst and FindNext run. A fresh match carries name and attributes, while
 * time, date and size arrive only through CompleteRecord, hence the helpers that decode with or
 * without completing. A session keeps its reading of a directory, so a test that wants to see
 * later changes starts another session.
 */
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

#include "dos/session.hpp"
#include "tests/support/test_support.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::DosPathOf;
using test::ScratchDirectory;

// Error numbers as DOS gives them.
constexpr std::uint16_t kFileNotFound = 2;
// Stands for a directory part that does not resolve. A valid pattern that matches nothing gives
// kNoMoreFiles instead, and a name part that is no DOS pattern gives kFileNotFound.
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kInvalidDrive = 15;
constexpr std::uint16_t kNoMoreFiles = 18;
// A find returns this when a device fault was answered with "fail" or when no handler was set to
// answer it.
constexpr std::uint16_t kFailOnCritical = 83;

// One search result in plain types, so that tests can compare fields instead of raw record bytes.
struct Found {
  std::string name;
  std::uint8_t attributes = 0;
  // Packed as DOS does it: hours from bit 11, minutes from bit 5, seconds halved below. 08:07:59
  // becomes 16384 + 224 + 29 = 16637.
  std::uint16_t time = 0;
  // Packed as years since 1980 from bit 9, month from bit 5, day below. 24 December 1995 becomes
  // 7680 + 384 + 24 = 8088.
  std::uint16_t date = 0;
  std::uint32_t size = 0;
};

// Takes the fields from their byte offsets, low byte first, so the result does not depend on the
// byte order of the host. It completes nothing: on a fresh match, time, date and size read as
// zero.
Found Decode(const FindRecord& record) {
  const auto* bytes = record.bytes.data();
  Found found;
  // Reads up to the zero byte, so the record must hold a terminated name.
  found.name = reinterpret_cast<const char*>(bytes + FindRecord::kName);
  found.attributes = bytes[FindRecord::kAttribute];
  // The low byte comes first: 0xFD followed by 0x40 gives 0x40FD, which is 16637 or 08:07:58 in
  // DOS time.
  found.time = static_cast<std::uint16_t>(bytes[22] | bytes[23] << 8);
  found.date = static_cast<std::uint16_t>(bytes[24] | bytes[25] << 8);
  // The top byte is made unsigned before its shift. Promoted to int, a value of 0x80 or more would
  // be moved into the sign bit.
  found.size = static_cast<std::uint32_t>(bytes[26] | bytes[27] << 8 | bytes[28] << 16 |
                                          static_cast<std::uint32_t>(bytes[29]) << 24);
  return found;
}

// The record with everything a find leaves out filled in, as the search module reads it.
Found Completed(FindServices& find, FindRecord& record) {
  // This has to run before the decoding, because it writes the details into the same bytes that
  // Decode reads.
  find.CompleteRecord(record);
  return Decode(record);
}

// Points the transfer address at its own record for the object's lifetime.
class UseRecord {
 public:
  // The old address is fetched before the body installs the new one; the other way round, the
  // destructor would restore a pointer to this object's own record.
  explicit UseRecord(FindServices& find) : find_(find), saved_(find.GetTransferAddress()) {
    find_.SetTransferAddress(&record);
  }
  // Giving the old address back lets these objects nest: when an inner one ends, the outer record
  // is current again and its search can go on. The find services must therefore outlive this
  // object.
  ~UseRecord() { find_.SetTransferAddress(saved_); }
  // A copy would have its own record at another address, which was never installed, and would
  // restore the saved address a second time.
  UseRecord(const UseRecord&) = delete;
  UseRecord& operator=(const UseRecord&) = delete;
  // Overwritten by each successful find, so a test has to decode a match before it asks for the
  // next one.
  FindRecord record;

 private:
  FindServices& find_;
  // Not owned, only put back; whoever set it must keep that record alive.
  FindRecord* saved_;
};

// When first_error is not zero, the list of entries is empty.
struct Listing {
  std::uint16_t first_error = 0;
  std::vector<Found> found;
};

// Every entry one search returns, in order, completed.
Listing FindAll(FindServices& find, const std::string& spec, std::uint16_t mask) {
  // The search gets a record of its own, so a search the caller has under way on another record is
  // not disturbed.
  UseRecord use(find);
  Listing listing;
  listing.first_error = find.FindFirst(spec, mask);
  if (listing.first_error != 0) return listing;
  // FindFirst already delivers a match, so it is stored before the loop turns to FindNext.
  // Starting with the loop would lose the first entry.
  listing.found.push_back(Completed(find, use.record));
  std::uint16_t error = 0;
  while ((error = find.FindNext()) == 0) listing.found.push_back(Completed(find, use.record));
  // A listing must end by running out of entries; an error in the middle would otherwise pass for
  // a short directory.
  EXPECT_EQ(error, kNoMoreFiles);
  EXPECT_EQ(find.FindNext(), kNoMoreFiles);  // and it stays at the end
  return listing;
}

// Keeps the order in which the search returned the entries, which the test of the dot entries
// depends on.
std::vector<std::string> Names(const Listing& listing) {
  std::vector<std::string> names;
  for (const Found& f : listing.found) names.push_back(f.name);
  return names;
}

// Works on a copy, so the caller's list keeps its order. Tests sort where the order of the host's
// directory would otherwise decide the result.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The first 128 bytes of the file a find of `spec` names, read through its entry as the report
// reads a listed file.
DosResult<std::string> HeadOf(DosSession& dos, const std::string& spec) {
  // Mask 0 below leaves out hidden entries and directories, so for those this helper reports
  // FileNotFound.
  UseRecord use(dos.Find());
  if (dos.Find().FindFirst(spec, 0) != 0) return DosError::FileNotFound;
  // The record leads back to the entry it was filled from, and the drive opens that entry rather
  // than a path built from the DOS name.
  const std::optional<DosEntryRef> entry = dos.Find().EntryOf(use.record);
  if (!entry) return DosError::FileNotFound;
  DosResult<DosFile> file = dos.GetDrive().OpenListedFile(*entry);
  if (!file.Ok()) return file.Error();
  std::array<unsigned char, 128> head{};
  const DosResult<std::size_t> read = file.Value().ReadHead(head);
  if (!read.Ok()) return read.Error();
  // The string takes its length from the number of bytes read, so a file of 5 bytes gives 5
  // characters and not 128 padded with zeros.
  return std::string(reinterpret_cast<const char*>(head.data()), read.Value());
}

// Sets up one directory whose entries each stand for a different rule: plain names in both cases,
// a name without extension, a hidden one, one that needs an alias, directories, links and a pipe.
// Tests that add or remove entries change only their own copy, because the fixture is built anew
// for each test.
class FindFirstFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.AddFile("memo.wpm", "0123456789");
    scratch.AddFile("REPORT.WPM", "ab");
    scratch.AddFile("signoff", "x");
    scratch.AddFile("notes.txt");
    scratch.AddFile(".profile");
    scratch.AddFile("My Letter Macro.wpm");
    // A directory whose name fits *.WPM, so that only the directory bit of the mask decides
    // whether it is listed.
    scratch.AddDirectory("X.WPM");
    scratch.AddDirectory("sub");
    // The pipe, the dangling link and the two links that point at each other fit *.WPM too, yet no
    // expected list contains them: a link counts only if it leads to something that can be listed.
    ASSERT_EQ(::mkfifo((scratch.Path() / "pipe.wpm").c_str(), 0600), 0);
    fs::create_symlink("nowhere", scratch.Path() / "dangling.wpm");
    fs::create_symlink("loop2.wpm", scratch.Path() / "loop1.wpm");
    fs::create_symlink("loop1.wpm", scratch.Path() / "loop2.wpm");
    // This link has a valid target, so it is listed under its own name with the 10 bytes of
    // memo.wpm as its size.
    fs::create_symlink("memo.wpm", scratch.Path() / "link.wpm");
    // Ends with a backslash so that a test can append a pattern directly.
    base = DosPathOf(scratch.Path()) + "\\";
  }

  // Declared before the session, so it is destroyed after it and the directory outlives the
  // session that read it.
  ScratchDirectory scratch;
  std::string base;
  DosSession dos;
};

// The hidden and directory bits add entries to the plain files rather than replacing them, while
// the read-only and archive bits change nothing. The pattern * has no extension and so finds
// SIGNOFF alone, whereas *.* also takes names with an extension.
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
    Listing listing = FindAll(dos.Find(), base + c.pattern, c.mask);
    // An empty expected list means that FindFirst itself fails with kNoMoreFiles; success without
    // an entry does not exist.
    EXPECT_EQ(listing.first_error, c.names.empty() ? kNoMoreFiles : 0) << c.pattern;
    EXPECT_EQ(Sorted(Names(listing)), c.names) << c.pattern << " mask " << c.mask;
  }
}

// Passes both the uppercase DOS text and the text as typed. Memo.wpm sorts before memo.wpm in byte
// order and takes MEMO.WPM, so typing memo.wpm must give MEMO~1.WPM, although the DOS reading
// alone would pick the other file.
TEST_F(FindFirstFileTest, ANameTypedAsItIsOnTheHostIsThatFileBeforeAnyDosReading) {
  scratch.AddFile("Memo.wpm");  // memo.wpm becomes MEMO~1.WPM
  // The directory has to agree with base in all but case, because SpelledPath drops a typed text
  // that differs in more than that.
  const std::string spelling = test::DosSpellingOf(scratch.Path()) + "\\";
  struct Case {
    std::string typed;
    std::uint16_t mask;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"memo.wpm", 0, {"MEMO~1.WPM"}},
      {"Memo.wpm", 0, {"MEMO.WPM"}},
      {"MEMO.wpm", 0, {"MEMO.WPM"}},                 // no host name: the DOS reading
      {"My Letter Macro.wpm", 0, {"MYLETT~1.WPM"}},  // no DOS pattern at all
      {"link.wpm", 0, {"LINK.WPM"}},
      // The search's mask still decides; a directory or a pipe is no file of that name.
      {".profile", 0, {}},
      {".profile", kAttrHidden, {"PROFIL~1"}},
      {"X.WPM", 0, {}},
      {"pipe.wpm", 0, {}},
      // With wildcards, only the DOS reading.
      {"My*.wpm", 0, {"MYLETT~1.WPM"}},
  };
  for (const Case& c : cases) {
    const std::string spec = base + UpperAscii(c.typed);
    const std::string typed = spelling + c.typed;
    UseRecord use(dos.Find());
    std::vector<std::string> names;
    // The loop also covers a FindFirst that fails: the body never runs and the names stay empty,
    // as the cases with an empty list expect.
    for (std::uint16_t error = dos.Find().FindFirst(SpelledPath(spec, typed), c.mask); error == 0;
         error = dos.Find().FindNext()) {
      names.push_back(Decode(use.record).name);
    }
    EXPECT_EQ(names, c.names) << c.typed << " mask " << c.mask;
  }
}

// The entries . and .. appear only when the mask asks for directories, and they lead the listing.
// The root has neither, whether it is named by a path or reached as the current directory.
TEST_F(FindFirstFileTest, DotEntriesComeFirstWithDirectoriesOutsideTheRoot) {
  Listing listing = FindAll(dos.Find(), base + "*.*", kAttrDirectory);
  // Has to end the test on failure, since the next lines index the first two entries.
  ASSERT_GE(listing.found.size(), 2u);
  EXPECT_EQ(listing.found[0].name, ".");
  EXPECT_EQ(listing.found[1].name, "..");
  EXPECT_EQ(listing.found[0].attributes, kAttrDirectory);
  std::vector<std::string> names = Names(listing);
  EXPECT_EQ(std::count(names.begin(), names.end(), "."), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "SUB"), 1);

  // A lone dot or two dots count as names here, each finding just its own entry; without the
  // directory bit they find nothing.
  EXPECT_EQ(Names(FindAll(dos.Find(), base + ".", kAttrDirectory)), std::vector<std::string>{"."});
  EXPECT_EQ(Names(FindAll(dos.Find(), base + "..", kAttrDirectory)),
            std::vector<std::string>{".."});
  EXPECT_EQ(FindAll(dos.Find(), base + ".", 0).first_error, kNoMoreFiles);
  EXPECT_EQ(Names(FindAll(dos.Find(), base + "SUB\\*.*", kAttrDirectory)),
            (std::vector<std::string>{".", ".."}));

  Listing root = FindAll(dos.Find(), "\\*.*", kAttrDirectory);
  ASSERT_EQ(root.first_error, 0);
  for (const Found& f : root.found) EXPECT_TRUE(f.name != "." && f.name != "..");
  EXPECT_EQ(FindAll(dos.Find(), "\\.", kAttrDirectory).first_error, kNoMoreFiles);

  // The root as the current directory, named by a relative file spec, is still the root.
  test::CurrentDirectoryGuard at_root("/");
  // Created after the change of directory, so that its relative file specs start at the root.
  DosSession fresh;
  Listing relative = FindAll(fresh.Find(), "*.*", kAttrDirectory);
  ASSERT_EQ(relative.first_error, 0);
  for (const Found& f : relative.found) EXPECT_TRUE(f.name != "." && f.name != "..");
}

TEST_F(FindFirstFileTest, RecordContents) {
  const fs::path locked = scratch.AddFile("locked.wpm", "12345");
  fs::permissions(locked, fs::perms::owner_read);
  ASSERT_TRUE(test::SetLocalModificationTime(locked, 1995, 12, 24, 8, 7, 59));

  UseRecord use(dos.Find());
  // Fills the record with a recognizable value, so that bytes a find leaves alone can be told from
  // bytes it wrote.
  use.record.bytes.fill(0xEE);
  ASSERT_EQ(dos.Find().FindFirst(base + "LOCKED.WPM", 0), 0);
  const Found found = Completed(dos.Find(), use.record);
  EXPECT_EQ(found.name, "LOCKED.WPM");
  EXPECT_EQ(found.attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(found.size, 5u);
  // DOS keeps seconds in steps of two, so 59 is stored as 29.
  EXPECT_EQ(found.time, (8 << 11) | (7 << 5) | 29);
  EXPECT_EQ(found.date, (15 << 9) | (12 << 5) | 24);
  // LOCKED.WPM has 10 characters at offsets 0 to 9 of the name, which puts the terminator at
  // offset 10.
  EXPECT_EQ(use.record.bytes[FindRecord::kName + 10], 0);  // zero-terminated
  EXPECT_EQ(use.record.bytes[43], 0xEE);                   // beyond the 43 bytes: untouched

  ASSERT_EQ(dos.Find().FindFirst(base + "SIGNOFF", 0), 0);
  EXPECT_EQ(Completed(dos.Find(), use.record).name, "SIGNOFF");  // no dot without extension
  EXPECT_EQ(Completed(dos.Find(), use.record).size, 1u);

  ASSERT_EQ(dos.Find().FindFirst(base + "PROFIL~1", kAttrHidden), 0);
  // The leading dot of the host name is what makes the entry hidden; the archive bit stays set
  // beside it.
  EXPECT_EQ(Completed(dos.Find(), use.record).attributes, kAttrArchive | kAttrHidden);

  ASSERT_EQ(dos.Find().FindFirst(base + "LINK.WPM", 0), 0);
  EXPECT_EQ(Completed(dos.Find(), use.record).size, 10u);  // links are followed

  ASSERT_EQ(dos.Find().FindFirst(base + "X.WPM", kAttrDirectory), 0);
  // A directory carries neither the archive bit nor a size, whatever the host reports for it.
  EXPECT_EQ(Completed(dos.Find(), use.record).attributes, kAttrDirectory);
  EXPECT_EQ(Completed(dos.Find(), use.record).size, 0u);
}

// Shows the two stages of a match. FindFirst gives the name and the attributes known from the
// listing and sets the rest to zero; CompleteRecord then asks the host, so changes made in between
// show up.
TEST_F(FindFirstFileTest, TimeAndSizeAreFilledOnlyWhenAsked) {
  const fs::path memo = scratch.Path() / "memo.wpm";
  UseRecord use(dos.Find());
  use.record.bytes.fill(0xEE);
  ASSERT_EQ(dos.Find().FindFirst(base + "MEMO.WPM", 0), 0);
  Found listed = Decode(use.record);
  EXPECT_EQ(listed.name, "MEMO.WPM");
  EXPECT_EQ(listed.attributes, kAttrArchive) << "what the listing tells";
  EXPECT_EQ(listed.time, 0);
  EXPECT_EQ(listed.date, 0);
  EXPECT_EQ(listed.size, 0u);

  // The details are the host's at the time they are asked for.
  std::ofstream(memo, std::ios::app) << "more";
  // Comes after the append, because an ordinary user could no longer open the file for writing
  // once it is read-only.
  fs::permissions(memo, fs::perms::owner_read);
  ASSERT_TRUE(test::SetLocalModificationTime(memo, 2001, 2, 3, 4, 5, 6));
  const Found completed = Completed(dos.Find(), use.record);
  EXPECT_EQ(completed.name, "MEMO.WPM");
  EXPECT_EQ(completed.attributes, kAttrArchive | kAttrReadOnly);
  // The 10 bytes written by SetUp and the 4 appended ones.
  EXPECT_EQ(completed.size, 14u);
  EXPECT_EQ(completed.date, (21 << 9) | (2 << 5) | 3);
  // Six seconds are stored as 3; the year in the date above is 2001 - 1980 = 21.
  EXPECT_EQ(completed.time, (4 << 11) | (5 << 5) | 3);

  // A record that no find filled is left as it is.
  FindRecord untouched;
  untouched.bytes.fill(0xEE);
  dos.Find().CompleteRecord(untouched);
  EXPECT_EQ(untouched.bytes[FindRecord::kSize], 0xEE);
}

// FindNext walks past the remaining entries before it reports the end. The record must stay tied
// to the entry it names and not to the place where the search stopped.
TEST_F(FindFirstFileTest, CompletingAfterTheLastMatchKeepsTheDetailsOfTheEntryFound) {
  ScratchDirectory other;
  other.AddFile("one", "1");
  other.AddFile("two", "22");
  other.AddFile("three", "333");
  // None of the three names has an extension, so the pattern * finds them all.
  const std::string directory = DosPathOf(other.Path()) + "\\";
  // The entry the host delivers first, so that others come after it.
  const Listing all = FindAll(dos.Find(), directory + "*", 0);
  ASSERT_EQ(all.found.size(), 3u);
  const Found first = all.found.front();

  UseRecord use(dos.Find());
  ASSERT_EQ(dos.Find().FindFirst(directory + first.name, 0), 0);
  ASSERT_EQ(dos.Find().FindNext(), kNoMoreFiles);
  const Found found = Completed(dos.Find(), use.record);
  EXPECT_EQ(found.name, first.name);
  // The sizes 1, 2 and 3 differ, so details taken from a neighbour would show at once.
  EXPECT_EQ(found.size, first.size) << "details of another entry than the record names";
}

TEST_F(FindFirstFileTest, EntryGoneBeforeItsDetailsShowsWhatTheListingTold) {
  scratch.AddFile(".gone.wpm", "abc");
  UseRecord use(dos.Find());
  ASSERT_EQ(dos.Find().FindFirst(base + "GONE~1.WPM", kAttrHidden), 0);
  // Removed between the listing and the request for details, so the host has nothing left to
  // report.
  fs::remove(scratch.Path() / ".gone.wpm");
  const Found found = Completed(dos.Find(), use.record);
  EXPECT_EQ(found.name, "GONE~1.WPM");
  EXPECT_EQ(found.attributes, kAttrArchive | kAttrHidden);
  EXPECT_EQ(found.size, 0u);
  // Month and day count from 1, so the earliest DOS date is 32 + 1 = 33 and not zero.
  EXPECT_EQ(found.date, (1 << 5) | 1);  // 1 January 1980
  EXPECT_EQ(found.time, 0);
}

// The directory part is judged before the name part. A missing directory or a file used as one
// gives kPathNotFound, a name that is no pattern gives kFileNotFound, and an empty or unmatched
// name gives kNoMoreFiles. NOSUCH\.. still succeeds because the two steps cancel out. In the last
// case the length 13 keeps the zero byte and the text after it, and the spec must end at that
// byte.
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
    UseRecord use(dos.Find());
    // The shortened message keeps the cases with 5000 letters from flooding the output.
    EXPECT_EQ(dos.Find().FindFirst(c.spec, c.mask), c.error) << c.spec.substr(0, 200);
  }
}

// A drive letter without a backslash means the current directory of that drive. C: alone has an
// empty name part and finds nothing, and forward slashes and lower case are read like their DOS
// forms.
TEST_F(FindFirstFileTest, EmptyNamePartInTheCurrentDirectory) {
  test::CurrentDirectoryGuard guard(scratch.Path());
  DosSession session;  // its drive takes the current directory now
  UseRecord use(dos.Find());
  EXPECT_EQ(dos.Find().FindFirst("C:", 0), kNoMoreFiles);
  EXPECT_EQ(dos.Find().FindFirst("C:MEMO.WPM", 0), 0);
  EXPECT_EQ(dos.Find().FindFirst("sub/../memo.wpm", 0), 0);
  EXPECT_EQ(Decode(use.record).name, "MEMO.WPM");
}

TEST_F(FindFirstFileTest, UnreadableDirectoryIsAccessDenied) {
  // The unprivileged user below needs access to the scratch directory itself, or the search would
  // fail before it reached the closed one.
  scratch.OpenToOthers();
  const fs::path closed = scratch.AddDirectory("closed");
  // Execute without read permission lets the directory be entered but not listed, so the failure
  // is kAccessDenied and not kPathNotFound.
  fs::permissions(closed, fs::perms::owner_exec | fs::perms::others_exec);
  // Root is not held back by permission bits, so the check has to run as another user to mean
  // anything when the tests run as root.
  test::AsUnprivilegedUser([&] {
    UseRecord use(dos.Find());
    EXPECT_EQ(dos.Find().FindFirst(base + "CLOSED\\*.*", 0), kAccessDenied);
    EXPECT_EQ(dos.Find().FindFirst(base + "*.WPM", 0), 0) << "the directory around it";
  });
}

TEST_F(FindFirstFileTest, SearchesOnDifferentRecordsAreIndependent) {
  UseRecord first(dos.Find());
  ASSERT_EQ(dos.Find().FindFirst(base + "*.WPM", 0), 0);
  std::vector<std::string> a = {Decode(first.record).name};
  {
    // Takes over the transfer address for this block only. Its destructor puts the first record
    // back, and the loop after the block continues the first search where it stopped.
    UseRecord second(dos.Find());
    ASSERT_EQ(dos.Find().FindFirst(base + "*", 0), 0);
    EXPECT_EQ(Decode(second.record).name, "SIGNOFF");
    EXPECT_EQ(dos.Find().FindNext(), kNoMoreFiles);
  }
  while (dos.Find().FindNext() == 0) a.push_back(Decode(first.record).name);
  EXPECT_EQ(Sorted(a),
            (std::vector<std::string>{"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "REPORT.WPM"}));

  // A new search on a record replaces its old one.
  ASSERT_EQ(dos.Find().FindFirst(base + "*.WPM", 0), 0);
  ASSERT_EQ(dos.Find().FindFirst(base + "*", 0), 0);
  // The pattern * had SIGNOFF as its only match; three more names here would mean that the older
  // *.WPM search was still alive.
  EXPECT_EQ(dos.Find().FindNext(), kNoMoreFiles);
  // A failed one leaves nothing to continue.
  ASSERT_EQ(dos.Find().FindFirst(base + "*.WPM", 0), 0);
  // The failed search must also clear the one before it, which still had three matches to give.
  ASSERT_EQ(dos.Find().FindFirst(base + "*.XYZ", 0), kNoMoreFiles);
  EXPECT_EQ(dos.Find().FindNext(), kNoMoreFiles);
}

// All 600 names shorten to the same beginning, so their aliases differ in number alone and run
// past 99. The list shows that none is missing, the set that none comes twice.
TEST_F(FindFirstFileTest, ManyLongNamesAreEachFoundOnce) {
  ScratchDirectory other;
  for (int i = 0; i < 600; ++i) other.AddFile("Long Macro Name " + std::to_string(i) + ".wpm");
  Listing listing = FindAll(dos.Find(), DosPathOf(other.Path()) + "\\*.WPM", 0);
  std::set<std::string> names;
  for (const Found& f : listing.found) names.insert(f.name);
  EXPECT_EQ(listing.found.size(), 600u);
  EXPECT_EQ(names.size(), 600u);
}

TEST_F(FindFirstFileTest, CountingAndListingSeeOneReadingOfTheDirectory) {
  const std::string spec = base + "*.WPM";
  const std::vector<std::string> listed = {"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "REPORT.WPM"};
  EXPECT_EQ(Sorted(Names(FindAll(dos.Find(), spec, 0))), listed);
  // Taken after the first listing; an unchanged count later proves that the second pass and the
  // opening used the stored reading.
  const std::size_t readings = dos.GetDrive().Readings();

  // Between the counting and the listing pass files come and go, and one that sorts first
  // would take the alias ~1 in a new reading.
  scratch.AddFile("new.wpm");
  scratch.AddFile("My Letter Aaa.wpm");
  fs::remove(scratch.Path() / "REPORT.WPM");
  EXPECT_EQ(Sorted(Names(FindAll(dos.Find(), spec, 0))), listed);
  EXPECT_EQ(dos.GetDrive().Readings(), readings);

  // The file listed as MYLETT~1.WPM is still the one opened under that name.
  scratch.AddFile("My Letter Macro.wpm", "macro");
  // In the stored reading this alias belongs to My Letter Macro.wpm. A new reading would give it
  // to My Letter Aaa.wpm, and the text read would not be "macro".
  const DosResult<std::string> head = HeadOf(dos, base + "MYLETT~1.WPM");
  ASSERT_TRUE(head.Ok());
  EXPECT_EQ(head.Value(), "macro");
  EXPECT_EQ(dos.GetDrive().Readings(), readings);

  // The next run sees the directory as it is now.
  DosSession next;
  // The new reading hands out the aliases afresh: My Letter Aaa.wpm comes first in byte order and
  // takes ~1, which moves My Letter Macro.wpm to ~2.
  EXPECT_EQ(Sorted(Names(FindAll(next.Find(), spec, 0))),
            (std::vector<std::string>{"LINK.WPM", "MEMO.WPM", "MYLETT~1.WPM", "MYLETT~2.WPM",
                                      "NEW.WPM"}));
}

using FindNextFileTest = FindFirstFileTest;

// The listing comes from the reading made by FindFirst, so a file removed afterwards still has its
// turn. Only opening it asks the host again and fails.
TEST_F(FindNextFileTest, EntriesGoneSinceFindFirstAreStillListedButCannotBeOpened) {
  ScratchDirectory other;
  // Each file holds its own name, so the text read tells which file was opened.
  for (const char* name : {"a.wpm", "b.wpm", "c.wpm"}) other.AddFile(name, name);
  const std::string directory = DosPathOf(other.Path()) + "\\";
  UseRecord use(dos.Find());
  ASSERT_EQ(dos.Find().FindFirst(directory + "*.WPM", 0), 0);
  std::vector<std::string> names = {Decode(use.record).name};
  fs::remove(other.Path() / "b.wpm");
  while (dos.Find().FindNext() == 0) names.push_back(Decode(use.record).name);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"A.WPM", "B.WPM", "C.WPM"}));

  EXPECT_EQ(HeadOf(dos, directory + "B.WPM").Error(), DosError::FileNotFound);
  const DosResult<std::string> head = HeadOf(dos, directory + "C.WPM");
  ASSERT_TRUE(head.Ok());
  EXPECT_EQ(head.Value(), "c.wpm");
}

// A record that no search has filled behaves like one at its end and is not an error of another
// kind.
TEST_F(FindNextFileTest, WithoutASearchOnTheRecordThereIsNoMore) {
  UseRecord use(dos.Find());
  EXPECT_EQ(dos.Find().FindNext(), kNoMoreFiles);
}

using InjectDeviceFaultTest = FindFirstFileTest;

// Answers "fail" to every critical error and remembers the codes it was called with.
class RecordingHandler final : public CriticalErrorHandler {
 public:
  std::uint8_t OnCriticalError(std::uint8_t code) override {
    codes.push_back(code);
    // The answer a DOS critical error handler gives for "fail": the find ends with
    // kFailOnCritical.
    return 3;
  }
  // In the order of the calls, so a test sees both how often the handler was asked and with which
  // code.
  std::vector<std::uint8_t> codes;
};

// A fault hits one find and is then used up. The handler is told the code, and whether or not
// there is a handler, that find returns kFailOnCritical.
TEST_F(InjectDeviceFaultTest, DeviceFaultsGoThroughTheCriticalErrorEntry) {
  FindServices& find = dos.Find();
  UseRecord use(find);
  RecordingHandler handler;
  // The services keep only the address, so the handler has to stay alive as long as it is set.
  find.SetCriticalErrorHandler(&handler);
  EXPECT_EQ(find.GetCriticalErrorHandler(), &handler);

  find.InjectDeviceFault(2);  // drive not ready
  EXPECT_EQ(find.FindFirst(base + "*.WPM", 0), kFailOnCritical);
  EXPECT_EQ(handler.codes, std::vector<std::uint8_t>{2});

  // The second find meets the fault; the search goes on after it.
  handler.codes.clear();
  // The second argument is the number of finds that pass before the fault: with 1, FindFirst
  // succeeds and the FindNext after it fails.
  find.InjectDeviceFault(12, 1);  // general failure
  ASSERT_EQ(find.FindFirst(base + "*.WPM", 0), 0);
  std::set<std::string> names = {Decode(use.record).name};
  EXPECT_EQ(find.FindNext(), kFailOnCritical);
  EXPECT_EQ(handler.codes, std::vector<std::uint8_t>{12});
  while (find.FindNext() == 0) names.insert(Decode(use.record).name);
  // All four matches of *.WPM arrive, so the failed FindNext did not use up an entry; otherwise
  // there would be three.
  EXPECT_EQ(names.size(), 4u);

  // Without a handler nobody is asked and the find still fails.
  find.SetCriticalErrorHandler(nullptr);
  find.InjectDeviceFault(2);
  EXPECT_EQ(find.FindFirst(base + "*.WPM", 0), kFailOnCritical);
  EXPECT_EQ(find.FindFirst(base + "*.WPM", 0), 0);
}

// A status carries the host's error beside the DOS number. The failed reading leaves such a reason
// behind, and the injected fault, which has no host cause, must not pick it up.
TEST_F(InjectDeviceFaultTest, AFaultGivesNoHostReasonOfAnEarlierFailure) {
  UseRecord use(dos.Find());
  // A file read as a directory fails with its reason.
  const DosResult<DosSnapshot*> read =
      dos.GetDrive().SnapshotOf((scratch.Path() / "memo.wpm").string());
  ASSERT_FALSE(read.Ok());
  ASSERT_NE(read.HostReason(), 0);
  dos.Find().InjectDeviceFault(2);
  // Kept as a DosStatus, because the plain number would lose the host error checked below.
  const DosStatus faulted = dos.Find().FindFirst(base + "*.WPM", 0);
  EXPECT_EQ(faulted, kFailOnCritical);
  EXPECT_EQ(faulted.host_error, 0);
}

TEST(SetTransferAddress, GetReturnsWhatWasSet) {
  DosSession dos;
  FindRecord* initial = dos.Find().GetTransferAddress();
  ASSERT_NE(initial, nullptr);  // finds have a record before anyone sets one
  FindRecord mine;
  dos.Find().SetTransferAddress(&mine);
  EXPECT_EQ(dos.Find().GetTransferAddress(), &mine);
  // Puts the initial record back before mine goes out of scope, so the session is not left with a
  // dead address.
  dos.Find().SetTransferAddress(initial);
  EXPECT_EQ(dos.Find().GetTransferAddress(), initial);
}

// Transfer address and handler belong to the session and are not shared, so setting them in one
// leaves the other with its own record and no handler.
TEST(DosSession, SessionsKeepTheirOwnServiceState) {
  DosSession first;
  DosSession second;
  FindRecord mine;
  RecordingHandler handler;
  first.Find().SetTransferAddress(&mine);
  first.Find().SetCriticalErrorHandler(&handler);
  EXPECT_NE(second.Find().GetTransferAddress(), &mine);
  EXPECT_EQ(second.Find().GetCriticalErrorHandler(), nullptr);
  EXPECT_EQ(first.Find().GetTransferAddress(), &mine);
  EXPECT_EQ(first.Find().GetCriticalErrorHandler(), &handler);
}

}  // namespace
}  // namespace kirvo
