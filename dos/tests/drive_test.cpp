/*
 * Runs a Drive against real directories on the host and compares the results with DOS's view of
 * them: short names, attributes, packed times, sizes and error numbers. A fixture test starts with
 * a scratch directory and a Drive that has read nothing, so Readings() counts from zero. Tests
 * build their files first, then take a snapshot, then ask it for names or details by index,
 * because a snapshot keeps the listing of the moment it was read. The tables of paths use a new
 * Drive for each row, so no row depends on directories read by an earlier one.
 */
#include "dos/drive.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "tests/support/test_support.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::CurrentDirectoryGuard;
using test::DosPathOf;
using test::DosSpellingOf;
using test::ScratchDirectory;

// bind() creates the directory entry, which stays after the descriptor is closed. A failed ASSERT
// returns from this helper only, so the calling test still goes on.
void MakeSocket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy also writes the terminating zero byte.
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Gives the drive's own snapshot, not a copy, so naming entries through the reference changes what
// later callers see. A function that returns a reference cannot use ASSERT, so a null snapshot
// throws instead, which ends the test as failed.
DosSnapshot& SnapshotOf(Drive& drive, const fs::path& directory) {
  DosResult<DosSnapshot*> read = drive.SnapshotOf(directory.string());
  EXPECT_EQ(read.Error(), DosError::None) << directory;
  if (read.Value() == nullptr) throw std::runtime_error("no snapshot of " + directory.string());
  return *read.Value();
}

// Host name → dotted DOS name of every entry of a snapshot.
std::map<std::string, std::string> DosNamesOf(DosSnapshot& snapshot) {
  // Names are given on demand: `*.*` matches every entry, so DosFieldsAt has a value for each
  // index in the loop below.
  snapshot.NameEntriesMatching(*ParseDosPattern("*.*"));
  std::map<std::string, std::string> names;
  for (std::size_t i = 0; i < snapshot.Size(); ++i) {
    names[std::string(snapshot.HostNameAt(i))] = DosName(*snapshot.DosFieldsAt(i)).View();
  }
  return names;
}

// Finds the entry by its DOS name and has the drive fetch its details. No naming pass is needed
// first. If the name is unknown, the failure is recorded and empty details come back, so the
// caller's own comparisons still run.
DosEntryDetails DetailsOf(Drive& drive, DosSnapshot& snapshot, std::string_view dos_name) {
  const std::optional<std::size_t> index = snapshot.IndexOfDosName(dos_name);
  EXPECT_TRUE(index.has_value()) << dos_name;
  if (!index) return {};
  const DosResult<DosEntryDetails> details = drive.DetailsOf(snapshot, *index);
  EXPECT_EQ(details.Error(), DosError::None) << dos_name;
  return details.Value();
}

// The aliases below let each test appear under the method it exercises while all share this
// fixture. Members are destroyed in reverse order, so the drive goes before the scratch directory.
class DriveTest : public ::testing::Test {
 protected:
  ScratchDirectory scratch;
  Drive drive;
};

using SnapshotOfTest = DriveTest;
using DetailsOfTest = DriveTest;
using ResolveDirectoryTest = DriveTest;

// Twelve entries are made and six are expected: regular files, directories, and links that lead to
// either.
TEST_F(SnapshotOfTest, ReadsFilesAndDirectoriesAndLeavesOutEverythingElse) {
  scratch.AddFile("memo.wpm", "0123456789");
  scratch.AddFile("My Letter Macro.wpm");
  scratch.AddFile(".profile");
  scratch.AddDirectory("Sub Dir");
  ASSERT_EQ(::mkfifo((scratch.Path() / "pipe.wpm").c_str(), 0600), 0);
  MakeSocket(scratch.Path() / "sock.wpm");
  fs::create_symlink("nowhere.wpm", scratch.Path() / "dangling.wpm");
  // Each link points at the other, so following them never reaches a file.
  fs::create_symlink("loop2.wpm", scratch.Path() / "loop1.wpm");
  fs::create_symlink("loop1.wpm", scratch.Path() / "loop2.wpm");
  // The target decides, not the link: this one leads to a FIFO and is left out, while `link.wpm`
  // leads to a file and is kept.
  fs::create_symlink("pipe.wpm", scratch.Path() / "topipe.wpm");
  fs::create_symlink("memo.wpm", scratch.Path() / "link.wpm");
  fs::create_symlink("Sub Dir", scratch.Path() / "linkdir");

  DosSnapshot& snapshot = SnapshotOf(drive, scratch.Path());
  EXPECT_EQ(snapshot.HostPath(), scratch.Path().string());
  // A name that loses a character gets a numbered alias even when the rest would fit: `Sub Dir`
  // without its blank has six letters, yet becomes SUBDIR~1. `.profile` loses its leading dot and
  // is cut to six letters before the `~1`.
  const std::map<std::string, std::string> expected = {
      {"memo.wpm", "MEMO.WPM"}, {"My Letter Macro.wpm", "MYLETT~1.WPM"},
      {".profile", "PROFIL~1"}, {"Sub Dir", "SUBDIR~1"},
      {"link.wpm", "LINK.WPM"}, {"linkdir", "LINKDIR"},
  };
  EXPECT_EQ(DosNamesOf(snapshot), expected);
  std::map<std::string, std::pair<DosEntryKind, int>> kinds;
  for (std::size_t i = 0; i < snapshot.Size(); ++i) {
    kinds[std::string(snapshot.HostNameAt(i))] = {snapshot.KindAt(i),
                                                  snapshot.SearchAttributesAt(i)};
  }
  // The attributes are sums of DOS bits: 32 archive, 16 directory, 2 hidden. A leading dot makes a
  // file hidden, so `.profile` has 32 + 2 = 34.
  EXPECT_EQ(kinds["memo.wpm"], std::make_pair(DosEntryKind::File, 32));
  EXPECT_EQ(kinds[".profile"], std::make_pair(DosEntryKind::File, 34));
  EXPECT_EQ(kinds["Sub Dir"], std::make_pair(DosEntryKind::Directory, 16));
  EXPECT_EQ(kinds["link.wpm"], std::make_pair(DosEntryKind::File, 32));
  EXPECT_EQ(kinds["linkdir"], std::make_pair(DosEntryKind::Directory, 16));
  EXPECT_EQ(DetailsOf(drive, snapshot, "LINK.WPM").size, 10u);  // the link's target
}

TEST_F(SnapshotOfTest, ReadsEachDirectoryOnceAndKeepsThatReading) {
  scratch.AddFile("memo.wpm");
  scratch.AddFile("gone.wpm");
  scratch.AddDirectory("sub");
  DosSnapshot* first = &SnapshotOf(drive, scratch.Path());
  EXPECT_EQ(drive.Readings(), 1u);

  // Both changes come after the reading, so the same snapshot must still lack NEW.WPM and still
  // list GONE.WPM.
  scratch.AddFile("new.wpm");
  fs::remove(scratch.Path() / "gone.wpm");
  DosSnapshot* second = &SnapshotOf(drive, scratch.Path());
  // The same address, not just equal contents: callers may hold on to the pointer between calls.
  EXPECT_EQ(second, first);
  EXPECT_EQ(drive.Readings(), 1u);
  EXPECT_FALSE(second->IndexOfDosName("NEW.WPM").has_value());
  EXPECT_TRUE(second->IndexOfDosName("GONE.WPM").has_value());

  SnapshotOf(drive, scratch.Path() / "sub");
  EXPECT_EQ(drive.Readings(), 2u);

  // Another drive, as the next run has, reads the directory as it is now.
  Drive next;
  DosSnapshot& now = SnapshotOf(next, scratch.Path());
  EXPECT_TRUE(now.IndexOfDosName("NEW.WPM").has_value());
  EXPECT_FALSE(now.IndexOfDosName("GONE.WPM").has_value());
}

// The two errors differ: a missing directory is FileNotFound, as ENOENT is, but a file where a
// directory belongs is PathNotFound, as ENOTDIR is.
TEST_F(SnapshotOfTest, Errors) {
  const fs::path file = scratch.AddFile("file.wpm");
  EXPECT_EQ(drive.SnapshotOf((scratch.Path() / "missing").string()).Error(),
            DosError::FileNotFound);
  EXPECT_EQ(drive.SnapshotOf(file.string()).Error(), DosError::PathNotFound);
}

TEST_F(SnapshotOfTest, UnreadableDirectoryIsAccessDenied) {
  scratch.OpenToOthers();
  const fs::path closed = scratch.AddDirectory("closed");
  // Execute without read permission lets a user pass through the directory but not list it, so the
  // refusal comes from the listing itself.
  fs::permissions(closed, fs::perms::owner_exec | fs::perms::others_exec);
  // Root bypasses permission bits, so the check must run as another user. The second expectation
  // shows that this user can read the surrounding directory, which pins the refusal on the closed
  // one.
  test::AsUnprivilegedUser([&] {
    EXPECT_EQ(drive.SnapshotOf(closed.string()).Error(), DosError::AccessDenied);
    EXPECT_TRUE(drive.SnapshotOf(scratch.Path().string()).Ok()) << "the directory around it";
  });
}

TEST_F(DetailsOfTest, AttributesTimeAndSize) {
  const fs::path plain = scratch.AddFile("plain.wpm", std::string(1000, 'x'));
  const fs::path locked = scratch.AddFile("locked.wpm");
  // With no write permission left, the file gets the read-only bit: 32 + 1 = 33.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
  scratch.AddFile(".hidden", "abc");
  const fs::path hidden_locked = scratch.AddFile(".locked", "abc");
  fs::permissions(hidden_locked, fs::perms::owner_read);
  scratch.AddDirectory("sub");
  ASSERT_TRUE(test::SetLocalModificationTime(plain, 2023, 6, 15, 13, 45, 31));
  // 1970 lies before 1980, the first year a DOS date can hold, so this file shows what happens to
  // times that are too early.
  const timespec epoch[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, locked.c_str(), epoch, 0), 0);

  DosSnapshot& snapshot = SnapshotOf(drive, scratch.Path());
  const DosEntryDetails plain_details = DetailsOf(drive, snapshot, "PLAIN.WPM");
  EXPECT_EQ(plain_details.attributes, 32);
  EXPECT_EQ(plain_details.size, 1000u);
  // DOS packs hours, minutes and half seconds into 16 bits: 31 seconds become 15, and the odd
  // second is lost.
  EXPECT_EQ(plain_details.stamp.time, (13 << 11) | (45 << 5) | 15);
  // The year counts from 1980: 2023 - 1980 = 43.
  EXPECT_EQ(plain_details.stamp.date, (43 << 9) | (6 << 5) | 15);

  const DosEntryDetails locked_details = DetailsOf(drive, snapshot, "LOCKED.WPM");
  EXPECT_EQ(locked_details.attributes, 33);
  EXPECT_EQ(locked_details.stamp.time, 0);
  // The early time is raised to the first DOS moment, midnight on 1 January 1980: year 0, month 1,
  // day 1.
  EXPECT_EQ(locked_details.stamp.date, (1 << 5) | 1);

  EXPECT_EQ(DetailsOf(drive, snapshot, "HIDDEN~1").attributes, 34);
  // All three bits together: archive 32, hidden 2 and read-only 1 make 35.
  EXPECT_EQ(DetailsOf(drive, snapshot, "LOCKED~1").attributes, 35);
  const DosEntryDetails sub = DetailsOf(drive, snapshot, "SUB");
  EXPECT_EQ(sub.attributes, 16);
  EXPECT_EQ(sub.size, 0u);
}

TEST_F(DetailsOfTest, AreFetchedWhenAskedNotWhenRead) {
  const fs::path memo = scratch.AddFile("memo.wpm", "0123456789");
  DosSnapshot& snapshot = SnapshotOf(drive, scratch.Path());
  // The snapshot already exists when size, permissions and time change, so details stored during
  // the reading would show 10 bytes and attribute 32. Fetched on request, they show 10 + 4 = 14
  // bytes and 33.
  std::ofstream(memo, std::ios::app) << "more";
  fs::permissions(memo, fs::perms::owner_read);
  ASSERT_TRUE(test::SetLocalModificationTime(memo, 1999, 12, 31, 23, 59, 58));
  const DosEntryDetails details = DetailsOf(drive, snapshot, "MEMO.WPM");
  EXPECT_EQ(details.size, 14u);
  EXPECT_EQ(details.attributes, 33);
  EXPECT_EQ(details.stamp.date, (19 << 9) | (12 << 5) | 31);
  // Fetching details does not count as reading the directory again.
  EXPECT_EQ(drive.Readings(), 1u);
}

TEST_F(DetailsOfTest, TimesAfter2107AreHeldAtTheEnd) {
  const fs::path late = scratch.AddFile("late.wpm");
  ASSERT_TRUE(test::SetLocalModificationTime(late, 2150, 1, 1, 12));
  struct stat status {};
  // Reads the time back, because a file system with a narrower time field may have stored another
  // year. The test is then skipped, since the clamp would not be exercised.
  ASSERT_EQ(::stat(late.c_str(), &status), 0);
  std::tm held{};
  const std::time_t when = status.st_mtim.tv_sec;
  ::localtime_r(&when, &held);
  if (held.tm_year != 2150 - 1900) GTEST_SKIP() << "file system cannot hold 2150";
  const DosEntryDetails details = DetailsOf(drive, SnapshotOf(drive, scratch.Path()), "LATE.WPM");
  // The year field has seven bits, so it ends at 1980 + 127 = 2107. A later time becomes the last
  // one that fits, 31 December 2107 at 23:59:58, where 29 stands for 58 seconds.
  EXPECT_EQ(details.stamp.date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(details.stamp.time, (23 << 11) | (59 << 5) | 29);
}

TEST_F(DetailsOfTest, SizeIsCappedAtFourGigabytes) {
  const fs::path large = scratch.AddFile("large.wpm");
  std::error_code error;
  fs::resize_file(large, 5'000'000'000, error);  // sparse: takes no space
  if (error) GTEST_SKIP() << "file system cannot hold a 5 GB file";
  // The DOS size has 32 bits. Plain truncation would turn 5,000,000,000 into 705,032,704; the cap
  // gives 2^32 - 1 instead.
  EXPECT_EQ(DetailsOf(drive, SnapshotOf(drive, scratch.Path()), "LARGE.WPM").size, 4294967295u);
}

TEST_F(DetailsOfTest, EntryGoneSinceTheReadingIsFileNotFound) {
  const fs::path file = scratch.AddFile(".gone.wpm", "abc");
  DosSnapshot& snapshot = SnapshotOf(drive, scratch.Path());
  snapshot.NameEntriesMatching(*ParseDosPattern("*.*"));
  const std::optional<std::size_t> index = snapshot.IndexOfDosName("GONE~1.WPM");
  ASSERT_TRUE(index.has_value());
  // Removal leaves the snapshot and the index as they were; only the request for details goes back
  // to the host and finds nothing.
  fs::remove(file);
  EXPECT_EQ(drive.DetailsOf(snapshot, *index).Error(), DosError::FileNotFound);
}

TEST_F(DetailsOfTest, DotEntriesAreDirectoriesWithTheirOwnTimes) {
  const fs::path sub = scratch.AddDirectory("sub");
  ASSERT_TRUE(test::SetLocalModificationTime(sub, 2001, 2, 3, 4, 5, 6));
  // The parent's time is set last, because creating `sub` in it would have changed that time
  // again.
  ASSERT_TRUE(test::SetLocalModificationTime(scratch.Path(), 2002, 3, 4, 5, 6, 8));
  DosSnapshot& snapshot = SnapshotOf(drive, sub);
  // `.` is the snapshot's own directory and `..` its parent. The different dates, 2001 and 2002,
  // show which one was asked.
  const DosResult<DosEntryDetails> dot = drive.DotDetailsOf(snapshot, ".");
  ASSERT_EQ(dot.Error(), DosError::None);
  EXPECT_EQ(dot.Value().attributes, 16);
  EXPECT_EQ(dot.Value().stamp.date, (21 << 9) | (2 << 5) | 3);
  EXPECT_EQ(dot.Value().stamp.time, (4 << 11) | (5 << 5) | 3);
  const DosResult<DosEntryDetails> dots = drive.DotDetailsOf(snapshot, "..");
  ASSERT_EQ(dots.Error(), DosError::None);
  EXPECT_EQ(dots.Value().attributes, 16);
  EXPECT_EQ(dots.Value().stamp.date, (22 << 9) | (3 << 5) | 4);
  EXPECT_EQ(dots.Value().size, 0u);
}

TEST_F(ResolveDirectoryTest, ResolvesDosPaths) {
  scratch.AddDirectory("wp51/macros");
  scratch.AddDirectory("Mixed/Inner");
  scratch.AddDirectory("My Letters");
  scratch.AddFile("file.wpm");
  scratch.AddFile("Long File Name.wpm");
  const std::string base = DosPathOf(scratch.Path());
  const std::string host = scratch.Path().string();

  struct Case {
    std::string dos;
    DosError error;
    std::string host;
  };
  // A name followed by `..` cancels out without being looked up, so `\NODIR\..\` works although
  // NODIR does not exist. Climbing above the root fails: in `C:\TMP\..\..\` the first `..` removes
  // TMP and the second has nothing left to remove. A doubled backslash is an error rather than a
  // single separator, and C is the only drive that resolves here.
  const Case cases[] = {
      {base + "\\WP51\\MACROS\\", DosError::None, host + "/wp51/macros"},
      {base + "\\WP51\\MACROS", DosError::None, host + "/wp51/macros"},
      {"c" + base.substr(1) + "/WP51/MACROS/", DosError::None, host + "/wp51/macros"},
      {host + "/wp51/macros/", DosError::None, host + "/wp51/macros"},
      {base + "\\MIXED\\INNER\\", DosError::None, host + "/Mixed/Inner"},
      {base + "\\MYLETT~1\\", DosError::None, host + "/My Letters"},
      {base + "\\WP51\\.\\MACROS\\..\\..\\MIXED\\", DosError::None, host + "/Mixed"},
      {base + "\\NODIR\\..\\", DosError::None, host},
      {base + "\\NODIR\\..\\NODIR2\\..\\WP51\\", DosError::None, host + "/wp51"},
      {"\\", DosError::None, "/"},
      {"C:\\", DosError::None, "/"},
      {"/", DosError::None, "/"},
      {"\\..\\", DosError::PathNotFound, ""},
      {"C:\\TMP\\..\\..\\", DosError::PathNotFound, ""},
      {base + "\\NOSUCH\\", DosError::PathNotFound, ""},
      {base + "\\NOSUCH\\WP51\\", DosError::PathNotFound, ""},
      {base + "\\FILE.WPM\\", DosError::PathNotFound, ""},
      {base + "\\LONGFI~1.WPM\\", DosError::PathNotFound, ""},
      {base + "\\\\WP51\\", DosError::PathNotFound, ""},
      {base + "\\WP51\\\\MACROS\\", DosError::PathNotFound, ""},
      {"\\\\", DosError::PathNotFound, ""},
      {"D:\\", DosError::InvalidDrive, ""},
      {"A:", DosError::InvalidDrive, ""},
      {"z:" + base.substr(2) + "\\WP51\\", DosError::InvalidDrive, ""},
      {"C:\\" + std::string(5000, 'A') + "\\", DosError::PathNotFound, ""},
  };
  for (const Case& c : cases) {
    Drive fresh;
    const DosResult<std::string> resolved = fresh.ResolveDirectory(c.dos);
    EXPECT_EQ(resolved.Error(), c.error) << c.dos;
    // A failed row has no directory to compare, so its `host` is left empty.
    if (c.error == DosError::None) {
      EXPECT_EQ(resolved.Value(), c.host) << c.dos;
    }
  }
}

TEST_F(ResolveDirectoryTest, ResolvesAgainstTheCurrentDirectory) {
  scratch.AddDirectory("macros/sales");
  // The current directory is reported with symbolic links resolved, so the expected paths must
  // start from the resolved form too.
  const fs::path real = fs::canonical(scratch.Path());
  CurrentDirectoryGuard guard(real / "macros");
  struct Case {
    std::string dos;
    std::string host;
  };
  // Without a leading backslash a path starts at the current directory, with or without the drive
  // letter. So `C:` means `macros` here, while `C:\` would be the root.
  const Case cases[] = {
      {"", (real / "macros").string()},
      {"C:", (real / "macros").string()},
      {"SALES\\", (real / "macros/sales").string()},
      {"c:sales\\", (real / "macros/sales").string()},
      {".\\SALES\\", (real / "macros/sales").string()},
      {"NODIR\\..\\", (real / "macros").string()},
      {"..\\", real.string()},
      {"..\\MACROS\\SALES\\", (real / "macros/sales").string()},
  };
  for (const Case& c : cases) {
    Drive fresh;
    const DosResult<std::string> resolved = fresh.ResolveDirectory(c.dos);
    EXPECT_EQ(resolved.Error(), DosError::None) << c.dos;
    EXPECT_EQ(resolved.Value(), c.host) << c.dos;
  }
}

TEST_F(ResolveDirectoryTest, LooksUpByTypedThenUppercaseThenAnyCaseThenDosName) {
  // The names are chosen to compete: twins that differ only in case, names too long for DOS, and a
  // plain name that looks like an alias.
  for (const char* directory : {"foo", "FOO", "Mixed", "mIXED", "Sub Directory", "subdirec",
                                "s.ext", "sub", "LongDirectoryName", "BAR", "ab~1"}) {
    scratch.AddDirectory(directory);
  }
  // Shares its letters with directory BAR, so a lookup that stops at the first entry with the
  // typed name would end at a file.
  scratch.AddFile("bar");
  scratch.AddDirectory("a b");  // alias AB~2: AB~1 is a plain name
  const std::string base = DosPathOf(scratch.Path());
  const std::string typed_base = DosSpellingOf(scratch.Path());
  const std::string host = scratch.Path().string();

  struct Case {
    std::string typed;  // the component as the user spelled it
    std::string found;  // the host directory it leads to
  };
  const Case cases[] = {
      {"foo", "foo"},      // as typed
      {"FOO", "FOO"},      // as typed, and uppercase
      {"Foo", "FOO"},      // not as typed: uppercase
      {"MIXED", "Mixed"},  // no uppercase: the byte-wise smallest of any case
      {"mixed", "Mixed"},
      {"mIXED", "mIXED"},                          // as typed
      {"longdirectoryname", "LongDirectoryName"},  // a long name in any case
      {"subdir~1", "Sub Directory"},               // the alias
      {"SUBDIRECTORY", "subdirec"},                // cut to 8 characters: SUBDIREC
      {"S.EXTX", "s.ext"},                         // extension cut to 3
      {"sub.", "sub"},                             // trailing dot dropped
      {"SUB...", "sub"},
      {"bar", "BAR"},  // the typed name is a file
      {"AB~1", "ab~1"},
      {"ab~2", "a b"},
  };
  for (const Case& c : cases) {
    Drive fresh;
    // The DOS text is uppercase and the typed text keeps the user's case. Both spell the same
    // path, which is what lets SpelledPath use the second one to tell `foo` from `FOO`.
    const std::string dos = base + "\\" + UpperAscii(c.typed) + "\\";
    const std::string typed = typed_base + "\\" + c.typed + "\\";
    const DosResult<std::string> resolved = fresh.ResolveDirectory(SpelledPath(dos, typed));
    EXPECT_EQ(resolved.Error(), DosError::None) << c.typed;
    EXPECT_EQ(resolved.Value(), host + "/" + c.found) << c.typed;
  }

  // Without the user's spelling (or with one of another text) the uppercase name comes first.
  Drive plain;
  EXPECT_EQ(plain.ResolveDirectory(base + "\\FOO\\").Value(), host + "/FOO");
  EXPECT_EQ(plain.ResolveDirectory(SpelledPath(base + "\\FOO\\", "other\\foo\\")).Value(),
            host + "/FOO");
}

TEST_F(ResolveDirectoryTest, CaseTwinsWithoutAnUppercaseOneGoToTheSmallest) {
  scratch.AddDirectory("macros");
  scratch.AddDirectory("Macros");
  scratch.AddDirectory("mAcros");
  const std::string base = DosPathOf(scratch.Path());
  // No twin is all uppercase and no typed spelling is given, so byte order decides. Capitals sort
  // before small letters: `Macros` precedes `mAcros`, and `macros` comes last.
  EXPECT_EQ(drive.ResolveDirectory(base + "\\MACROS\\").Value(),
            (scratch.Path() / "Macros").string());
}

TEST_F(ResolveDirectoryTest, UnreadableDirectoryOnThePathIsAccessDenied) {
  scratch.OpenToOthers();
  const fs::path closed = scratch.AddDirectory("closed");
  scratch.AddDirectory("closed/inner");
  scratch.AddDirectory("open/inner");
  // Set only after `inner` exists, since nothing could be created inside afterwards without
  // special rights. As `inner` is really there, the error cannot stem from a missing name.
  fs::permissions(closed, fs::perms::none);
  test::AsUnprivilegedUser([&] {
    EXPECT_EQ(drive.ResolveDirectory(DosPathOf(scratch.Path()) + "\\CLOSED\\INNER\\").Error(),
              DosError::AccessDenied);
    EXPECT_TRUE(drive.ResolveDirectory(DosPathOf(scratch.Path()) + "\\OPEN\\INNER\\").Ok())
        << "the same path through an open directory";
  });
}

}  // namespace
}  // namespace kirvo
