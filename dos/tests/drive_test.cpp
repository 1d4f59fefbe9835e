#include "dos/drive.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "text/text.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;

using test::CurrentDirectoryGuard;
using test::DosPathOf;

void MakeSocket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Host name → DOS name of every entry of a fresh reading.
std::map<std::string, std::string> DosNamesOf(const fs::path& directory) {
  DirectoryRead read = ReadDosDirectory(directory.string());
  EXPECT_EQ(read.host_error, 0);
  std::map<std::string, std::string> names;
  if (read.directory == nullptr) return names;
  for (std::size_t i = 0; i < read.directory->Size(); ++i) {
    DosEntry entry = read.directory->Entry(i);
    names[std::string(entry.host_name)] = entry.dos_name.View();
  }
  return names;
}

class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetDosDirectories(); }
  void TearDown() override { ForgetDosDirectories(); }
  ScratchDirectory scratch;
};

using ReadDosDirectoryTest = ScratchDirectoryTest;
using ResolveDosDirectoryTest = ScratchDirectoryTest;
using LocateListedFileTest = ScratchDirectoryTest;
using IndexOfDosNameTest = ScratchDirectoryTest;
using CurrentDosDirectoryTest = ScratchDirectoryTest;

// Gives the directory a modification time well in the past, as one untouched for a while has.
void Settle(const fs::path& directory) {
  timespec now{};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
  const timespec times[2] = {{now.tv_sec - 10, 0}, {now.tv_sec - 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, directory.c_str(), times, 0), 0);
}

TEST(PackDosTimestamp, PacksAndClamps) {
  struct Case {
    int year, month, day, hour, minute, second;
    std::uint16_t time, date;
  };
  const Case cases[] = {
      {2023, 6, 15, 13, 45, 31, (13 << 11) | (45 << 5) | 15, (43 << 9) | (6 << 5) | 15},
      {1980, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
      {2107, 12, 31, 23, 59, 59, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {1979, 12, 31, 23, 59, 59, 0, (1 << 5) | 1},
      {1970, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
      {2108, 1, 1, 0, 0, 0, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
  };
  for (const Case& c : cases) {
    DosTimestamp stamp = PackDosTimestamp(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(stamp.time, c.time) << c.year;
    EXPECT_EQ(stamp.date, c.date) << c.year;
  }
}

TEST_F(ReadDosDirectoryTest, ReadsFilesAndDirectoriesAndLeavesOutEverythingElse) {
  scratch.AddFile("memo.wpm", "0123456789");
  scratch.AddFile("My Letter Macro.wpm");
  scratch.AddFile(".profile");
  scratch.AddDirectory("Sub Dir");
  ASSERT_EQ(::mkfifo((scratch.Path() / "pipe.wpm").c_str(), 0600), 0);
  MakeSocket(scratch.Path() / "sock.wpm");
  fs::create_symlink("nowhere.wpm", scratch.Path() / "dangling.wpm");
  fs::create_symlink("loop2.wpm", scratch.Path() / "loop1.wpm");
  fs::create_symlink("loop1.wpm", scratch.Path() / "loop2.wpm");
  fs::create_symlink("pipe.wpm", scratch.Path() / "topipe.wpm");
  fs::create_symlink("memo.wpm", scratch.Path() / "link.wpm");
  fs::create_symlink("Sub Dir", scratch.Path() / "linkdir");

  DirectoryRead read = ReadDosDirectory(scratch.Path().string());
  ASSERT_EQ(read.host_error, 0);
  std::map<std::string, DosEntry> by_host;
  for (std::size_t i = 0; i < read.directory->Size(); ++i) {
    DosEntry entry = read.directory->Entry(i);
    by_host[std::string(entry.host_name)] = entry;
  }

  std::map<std::string, std::string> expected = {
      {"memo.wpm", "MEMO.WPM"}, {"My Letter Macro.wpm", "MYLETT~1.WPM"},
      {".profile", "PROFIL~1"}, {"Sub Dir", "SUBDIR~1"},
      {"link.wpm", "LINK.WPM"}, {"linkdir", "LINKDIR"},
  };
  ASSERT_EQ(by_host.size(), expected.size());
  for (const auto& [host, dos] : expected) {
    ASSERT_TRUE(by_host.count(host)) << host;
    EXPECT_EQ(by_host[host].dos_name.View(), dos);
  }
  EXPECT_EQ(by_host["memo.wpm"].search_attributes, 32);
  EXPECT_EQ(by_host[".profile"].search_attributes, 34);
  EXPECT_EQ(by_host["Sub Dir"].search_attributes, 16);
  EXPECT_EQ(by_host["linkdir"].kind, DosEntryKind::Directory);

  std::size_t link = *read.directory->IndexOfDosName("LINK.WPM");
  DetailsResult details = read.directory->EntryDetails(link);
  ASSERT_EQ(details.host_error, 0);
  EXPECT_EQ(details.details.size, 10u);  // the link's target
  EXPECT_EQ(details.details.attributes, 32);
}

TEST_F(ReadDosDirectoryTest, EntryDetails) {
  fs::path plain = scratch.AddFile("plain.wpm", std::string(1000, 'x'));
  fs::path locked = scratch.AddFile("locked.wpm");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
  scratch.AddFile(".hidden", "abc");
  scratch.AddDirectory("sub");

  ASSERT_TRUE(test::SetLocalModificationTime(plain, 2023, 6, 15, 13, 45, 31));
  timespec old_times[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, locked.c_str(), old_times, 0), 0);

  DirectoryRead read = ReadDosDirectory(scratch.Path().string());
  ASSERT_EQ(read.host_error, 0);
  auto details = [&](std::string_view dos_name) {
    std::optional<std::size_t> index = read.directory->IndexOfDosName(dos_name);
    EXPECT_TRUE(index.has_value()) << dos_name;
    DetailsResult result = read.directory->EntryDetails(index.value_or(0));
    EXPECT_EQ(result.host_error, 0);
    return result.details;
  };

  DosEntryDetails plain_details = details("PLAIN.WPM");
  EXPECT_EQ(plain_details.attributes, 32);
  EXPECT_EQ(plain_details.size, 1000u);
  EXPECT_EQ(plain_details.stamp.time, (13 << 11) | (45 << 5) | 15);
  EXPECT_EQ(plain_details.stamp.date, (43 << 9) | (6 << 5) | 15);

  DosEntryDetails locked_details = details("LOCKED.WPM");
  EXPECT_EQ(locked_details.attributes, 33);
  EXPECT_EQ(locked_details.stamp.time, 0);
  EXPECT_EQ(locked_details.stamp.date, (1 << 5) | 1);

  EXPECT_EQ(details("HIDDEN~1").attributes, 34);
  DosEntryDetails sub = details("SUB");
  EXPECT_EQ(sub.attributes, 16);
  EXPECT_EQ(sub.size, 0u);
}

TEST_F(ReadDosDirectoryTest, TimesAfter2107AreHeldAtTheEnd) {
  fs::path late = scratch.AddFile("late.wpm");
  ASSERT_TRUE(test::SetLocalModificationTime(late, 2150, 1, 1, 12));
  struct stat status {};
  ASSERT_EQ(::stat(late.c_str(), &status), 0);
  std::tm held{};
  const std::time_t when = status.st_mtim.tv_sec;
  ::localtime_r(&when, &held);
  if (held.tm_year != 2150 - 1900) GTEST_SKIP() << "file system cannot hold 2150";

  DirectoryRead read = ReadDosDirectory(scratch.Path().string());
  DetailsResult result = read.directory->EntryDetails(*read.directory->IndexOfDosName("LATE.WPM"));
  EXPECT_EQ(result.details.stamp.date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(result.details.stamp.time, (23 << 11) | (59 << 5) | 29);
}

TEST_F(ReadDosDirectoryTest, SizeIsCappedAtFourGigabytes) {
  fs::path large = scratch.AddFile("large.wpm");
  std::error_code error;
  fs::resize_file(large, 5'000'000'000, error);  // sparse: takes no space
  if (error) GTEST_SKIP() << "file system cannot hold a 5 GB file";
  DirectoryRead read = ReadDosDirectory(scratch.Path().string());
  DetailsResult result = read.directory->EntryDetails(*read.directory->IndexOfDosName("LARGE.WPM"));
  EXPECT_EQ(result.details.size, 4294967295u);
}

TEST_F(ReadDosDirectoryTest, EntryGoneSinceTheReadingIsReportedAsGone) {
  fs::path file = scratch.AddFile("gone.wpm");
  DirectoryRead read = ReadDosDirectory(scratch.Path().string());
  fs::remove(file);
  DetailsResult result = read.directory->EntryDetails(*read.directory->IndexOfDosName("GONE.WPM"));
  EXPECT_EQ(result.host_error, ENOENT);
}

TEST_F(IndexOfDosNameTest, FindsEveryEntryByItsNameInThatFormOnly) {
  // Enough names, plain and aliased, that many share slots of the lookup table.
  for (int i = 0; i < 300; ++i) {
    scratch.AddFile("m" + std::to_string(i) + ".wpm");
    scratch.AddFile("Long Name " + std::to_string(i) + ".wpm");
  }
  scratch.AddFile("signoff");
  DirectoryRead read = ReadDosDirectory(scratch.Path().string());
  ASSERT_EQ(read.host_error, 0);
  ASSERT_EQ(read.directory->Size(), 601u);
  for (std::size_t i = 0; i < read.directory->Size(); ++i) {
    DosEntry entry = read.directory->Entry(i);
    EXPECT_EQ(read.directory->IndexOfDosName(entry.dos_name.View()), i) << entry.host_name;
  }
  // Other spellings that reach the same fields are no DOS name of an entry.
  const std::string other_forms[] = {"m0.wpm", "M0.WPMX",  "M0.WPM ", "SIGNOFF.", "SIGNOFF ",
                                     "M0",     "LONGNA~1", "",        "M0.WPM.",  "."};
  for (const std::string& name : other_forms) {
    EXPECT_FALSE(read.directory->IndexOfDosName(name).has_value()) << name;
  }
  EXPECT_TRUE(read.directory->IndexOfDosName("M0.WPM").has_value());
  EXPECT_TRUE(read.directory->IndexOfDosName("SIGNOFF").has_value());
}

TEST_F(CurrentDosDirectoryTest, UnchangedDirectoryStandsForANewReadingWithFreshDetails) {
  scratch.AddFile("memo.wpm", "0123456789");
  scratch.AddFile("My Letter Macro.wpm");
  Settle(scratch.Path());
  const std::string path = scratch.Path().string();
  const std::uint64_t readings = HostDirectoryReadings();
  DirectoryRead first = CurrentDosDirectory(path);
  ASSERT_EQ(first.host_error, 0);
  if (!first.directory->Stamp().comparable) GTEST_SKIP() << "file system keeps no directory times";
  const std::size_t memo = first.directory->IndexOfDosName("MEMO.WPM").value();
  EXPECT_EQ(first.directory->EntryDetails(memo).details.size, 10u);

  // A file's contents and permissions change without its directory changing.
  std::ofstream(scratch.Path() / "memo.wpm", std::ios::app) << "more";
  fs::permissions(scratch.Path() / "memo.wpm", fs::perms::owner_read);
  DirectoryRead second = CurrentDosDirectory(path);
  ASSERT_EQ(second.host_error, 0);
  EXPECT_EQ(HostDirectoryReadings(), readings + 1);
  EXPECT_EQ(second.directory, first.directory);
  DetailsResult details = second.directory->EntryDetails(memo);
  EXPECT_EQ(details.details.size, 14u);
  EXPECT_EQ(details.details.attributes, 33);
}

TEST_F(CurrentDosDirectoryTest, ChangedDirectoryIsReadAgain) {
  struct Case {
    const char* change;
    void (*make)(const fs::path& directory);
    const char* present;  // a DOS name the new reading has
    const char* absent;   // and one it has not
  };
  const Case cases[] = {
      {"file added", [](const fs::path& d) { std::ofstream(d / "new.wpm").put('x'); }, "NEW.WPM",
       ""},
      {"file removed", [](const fs::path& d) { fs::remove(d / "memo.wpm"); }, "SIGNOFF",
       "MEMO.WPM"},
      {"file renamed", [](const fs::path& d) { fs::rename(d / "memo.wpm", d / "other.wpm"); },
       "OTHER.WPM", "MEMO.WPM"},
      {"path leads to another directory with the same time",
       [](const fs::path& d) {
         struct stat old {};
         ASSERT_EQ(::stat(d.c_str(), &old), 0);
         fs::rename(d, d.string() + ".old");
         fs::create_directory(d);
         std::ofstream(d / "signoff").put('x');
         const timespec times[2] = {old.st_atim, old.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, d.c_str(), times, 0), 0);
       },
       "SIGNOFF", "MEMO.WPM"},
  };
  for (const Case& c : cases) {
    ForgetDosDirectories();
    const fs::path directory = scratch.AddDirectory(std::string("case ") + c.present + c.absent);
    std::ofstream(directory / "memo.wpm").put('x');
    std::ofstream(directory / "signoff").put('x');
    Settle(directory);
    DirectoryRead first = CurrentDosDirectory(directory.string());
    ASSERT_EQ(first.host_error, 0) << c.change;
    if (!first.directory->Stamp().comparable) GTEST_SKIP() << "file system keeps no times";
    c.make(directory);
    const std::uint64_t readings = HostDirectoryReadings();
    DirectoryRead second = CurrentDosDirectory(directory.string());
    ASSERT_EQ(second.host_error, 0) << c.change;
    EXPECT_EQ(HostDirectoryReadings(), readings + 1) << c.change;
    EXPECT_TRUE(second.directory->IndexOfDosName(c.present).has_value()) << c.change;
    EXPECT_FALSE(second.directory->IndexOfDosName(c.absent).has_value()) << c.change;
  }
}

TEST_F(CurrentDosDirectoryTest, DirectoryThatMayBeChangingIsReadEachTime) {
  // Changed just now: a change in the same clock tick could leave its time as it is.
  scratch.AddFile("memo.wpm");
  const std::string recent = scratch.Path().string();
  // A link leads to a file that appears elsewhere; the directory itself stays unchanged.
  const fs::path linked = scratch.AddDirectory("linked");
  scratch.AddDirectory("elsewhere");
  fs::create_symlink("../elsewhere/target.wpm", linked / "later.wpm");
  Settle(linked);

  std::uint64_t readings = HostDirectoryReadings();
  CurrentDosDirectory(recent);
  CurrentDosDirectory(recent);
  EXPECT_EQ(HostDirectoryReadings(), readings + 2);

  DirectoryRead first = CurrentDosDirectory(linked.string());
  EXPECT_FALSE(first.directory->IndexOfDosName("LATER.WPM").has_value());
  scratch.AddFile("elsewhere/target.wpm");
  DirectoryRead second = CurrentDosDirectory(linked.string());
  EXPECT_TRUE(second.directory->IndexOfDosName("LATER.WPM").has_value());
}

TEST_F(CurrentDosDirectoryTest, FileSystemWithoutDirectoryTimesIsReadEachTime) {
  // A process's task directory gains an entry per thread, its time staying what it was.
  const std::string tasks = "/proc/self/task";
  struct stat status {};
  if (::stat(tasks.c_str(), &status) != 0) GTEST_SKIP() << "no /proc";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let that time settle
  DirectoryRead first = CurrentDosDirectory(tasks);
  ASSERT_EQ(first.host_error, 0);
  std::promise<void> done;
  std::thread worker([&] { done.get_future().wait(); });
  DirectoryRead second = CurrentDosDirectory(tasks);
  done.set_value();
  worker.join();
  ASSERT_EQ(second.host_error, 0);
  EXPECT_EQ(second.directory->Size(), first.directory->Size() + 1);
}

TEST_F(ResolveDosDirectoryTest, ResolvesDosPaths) {
  scratch.AddDirectory("wp51/macros");
  scratch.AddDirectory("Mixed/Inner");
  scratch.AddDirectory("My Letters");
  scratch.AddFile("file.wpm");
  const std::string base = DosPathOf(scratch.Path());
  const std::string host = scratch.Path().string();

  struct Case {
    std::string dos;
    DosPathError error;
    std::string host;
  };
  const Case cases[] = {
      {base + "\\WP51\\MACROS\\", DosPathError::None, host + "/wp51/macros"},
      {base + "\\WP51\\MACROS", DosPathError::None, host + "/wp51/macros"},
      {"c" + base.substr(1) + "/WP51/MACROS/", DosPathError::None, host + "/wp51/macros"},
      {host + "/wp51/macros/", DosPathError::None, host + "/wp51/macros"},
      {base + "\\MIXED\\INNER\\", DosPathError::None, host + "/Mixed/Inner"},
      {base + "\\MYLETT~1\\", DosPathError::None, host + "/My Letters"},
      {base + "\\WP51\\.\\MACROS\\..\\..\\MIXED\\", DosPathError::None, host + "/Mixed"},
      {"\\", DosPathError::None, "/"},
      {"C:\\", DosPathError::None, "/"},
      {"/", DosPathError::None, "/"},
      {"\\..\\", DosPathError::PathNotFound, ""},
      {base + "\\NOSUCH\\", DosPathError::PathNotFound, ""},
      {base + "\\FILE.WPM\\", DosPathError::PathNotFound, ""},
      {base + "\\\\WP51\\", DosPathError::PathNotFound, ""},
      {"\\\\", DosPathError::PathNotFound, ""},
      {"D:\\", DosPathError::InvalidDrive, ""},
      {"A:", DosPathError::InvalidDrive, ""},
      {"C:\\" + std::string(5000, 'A') + "\\", DosPathError::TooLong, ""},
  };
  for (const Case& c : cases) {
    ResolvedDirectory resolved = ResolveDosDirectory(c.dos);
    EXPECT_EQ(resolved.error, c.error) << c.dos;
    if (c.error == DosPathError::None) {
      EXPECT_EQ(resolved.host_path, c.host) << c.dos;
    }
  }
}

TEST_F(ResolveDosDirectoryTest, ResolvesAgainstTheCurrentDirectory) {
  scratch.AddDirectory("macros/sales");
  fs::path real = fs::canonical(scratch.Path());
  CurrentDirectoryGuard guard(real / "macros");
  struct Case {
    std::string dos;
    std::string host;
  };
  const Case cases[] = {
      {"", (real / "macros").string()},
      {"C:", (real / "macros").string()},
      {"SALES\\", (real / "macros/sales").string()},
      {"c:sales\\", (real / "macros/sales").string()},
      {".\\SALES\\", (real / "macros/sales").string()},
      {"..\\", real.string()},
      {"..\\MACROS\\SALES\\", (real / "macros/sales").string()},
  };
  for (const Case& c : cases) {
    ResolvedDirectory resolved = ResolveDosDirectory(c.dos);
    EXPECT_EQ(resolved.error, DosPathError::None) << c.dos;
    EXPECT_EQ(resolved.host_path, c.host) << c.dos;
  }
}

TEST_F(ResolveDosDirectoryTest, ComponentPrefersExactThenSmallestCaseTwin) {
  scratch.AddDirectory("macros");
  scratch.AddDirectory("Macros");
  const std::string base = DosPathOf(scratch.Path());
  EXPECT_EQ(ResolveDosDirectory(base + "\\MACROS\\").host_path,
            (scratch.Path() / "Macros").string());
  scratch.AddDirectory("MACROS");
  EXPECT_EQ(ResolveDosDirectory(base + "\\MACROS\\").host_path,
            (scratch.Path() / "MACROS").string());
}

TEST_F(ResolveDosDirectoryTest, UnreadableDirectoryOnThePathIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  fs::path closed = scratch.AddDirectory("closed");
  scratch.AddDirectory("closed/inner");
  fs::permissions(closed, fs::perms::none);
  ResolvedDirectory resolved = ResolveDosDirectory(DosPathOf(scratch.Path()) + "\\CLOSED\\INNER\\");
  EXPECT_EQ(resolved.error, DosPathError::AccessDenied);
  EXPECT_EQ(LocateListedFile(DosPathOf(scratch.Path()) + "\\CLOSED\\INNER\\A.WPM").host_error,
            EACCES);
  fs::permissions(closed, fs::perms::owner_all);
}

TEST_F(LocateListedFileTest, LocatesListedFiles) {
  scratch.AddFile("memo.wpm");
  scratch.AddFile("MEMO.WPM");
  scratch.AddFile("Memo.wpm");
  scratch.AddFile("signoff");
  scratch.AddFile("a.b");
  scratch.AddFile("My Letter Macro.wpm");
  scratch.AddFile("sub dir/inner.wpm");
  const std::string base = DosPathOf(scratch.Path()) + "\\";
  const fs::path& host = scratch.Path();
  std::map<std::string, std::string> dos = DosNamesOf(host);
  ASSERT_EQ(dos["Memo.wpm"], "MEMO~1.WPM");
  ASSERT_EQ(dos["memo.wpm"], "MEMO~2.WPM");

  struct Case {
    std::string listed;
    int error;
    fs::path host;
  };
  const Case cases[] = {
      {"MEMO.WPM", 0, host / "MEMO.WPM"},
      {"MEMO~1.WPM", 0, host / "Memo.wpm"},
      {"MEMO~2.WPM", 0, host / "memo.wpm"},
      {"SIGNOFF.   ", 0, host / "signoff"},
      {"SIGNOFF", 0, host / "signoff"},
      {"A.B  ", 0, host / "a.b"},
      {"MYLETT~1.WPM", 0, host / "My Letter Macro.wpm"},
      {"SUBDIR~1\\INNER.WPM", 0, host / "sub dir/inner.wpm"},
      {"NOSUCH.WPM", ENOENT, {}},
      {"NOSUCH\\MEMO.WPM", ENOTDIR, {}},
  };
  for (const Case& c : cases) {
    LocatedFile located = LocateListedFile(base + c.listed);
    EXPECT_EQ(located.host_error, c.error) << c.listed;
    if (c.error == 0) {
      EXPECT_EQ(located.host_path, c.host.string()) << c.listed;
    }
  }

  CurrentDirectoryGuard guard(host);
  EXPECT_EQ(LocateListedFile("MEMO~1.WPM").host_path, (fs::current_path() / "Memo.wpm").string());
  EXPECT_EQ(LocateListedFile("C:A.B").host_path, (fs::current_path() / "a.b").string());
}

TEST_F(LocateListedFileTest, LocatingUsesTheSnapshotThatListedTheFile) {
  scratch.AddFile("My Letter Macro.wpm");
  const std::string base = DosPathOf(scratch.Path()) + "\\";
  ASSERT_EQ(DosNamesOf(scratch.Path())["My Letter Macro.wpm"], "MYLETT~1.WPM");

  // A new name that sorts first would take ~1 in a new reading; the listed name keeps its file.
  scratch.AddFile("My Letter Aaa.wpm");
  EXPECT_EQ(LocateListedFile(base + "MYLETT~1.WPM").host_path,
            (scratch.Path() / "My Letter Macro.wpm").string());

  // A name the snapshot lacks is looked for once more in a new reading.
  scratch.AddFile("new.wpm");
  EXPECT_EQ(LocateListedFile(base + "NEW.WPM").host_path, (scratch.Path() / "new.wpm").string());
}

}  // namespace
}  // namespace kirvo
