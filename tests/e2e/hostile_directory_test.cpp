// Directories no DOS disk ever held: special files, odd links, odd names, huge and deep
// directories. Every case must end with its exact output, never hang or crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;

using test::kHeading;
using test::kUsage;
using test::MacroFile;
using test::ProgramResult;
using test::RunKirvo;
using test::ScratchDirectory;
using test::Visible;

struct Case {
  std::vector<std::string> arguments;
  std::string out;
  int status = 0;
  std::string err{};  // beside the repeated message
};

std::string Shown(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& a : arguments) shown += "'" + a + "' ";
  return shown;
}

void ExpectRuns(const fs::path& directory, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ProgramResult result = RunKirvo(directory, c.arguments);
    EXPECT_EQ(Visible(result.out), Visible(c.out)) << Shown(c.arguments);
    EXPECT_EQ(result.status, c.status) << Shown(c.arguments);
    EXPECT_EQ(test::WithoutRepeatedMessages(result.err), c.err) << Shown(c.arguments);
  }
}

// An empty file, made without the stream machinery: big fixtures need many of them.
void CreateEmptyFile(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << file << ": " << std::strerror(errno);
  ::close(fd);
}

// A listening-free Unix socket bound at `path`; the socket file stays after the close.
bool BindSocket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

const std::string kFilesNotFound = "Files not found\r\n" + kUsage;

// A real macro among things that are no ordinary files, all named like macros.
class SpecialEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path& d = scratch_.Path();
    scratch_.AddFile("REAL.WPM", MacroFile("Real one"));
    scratch_.AddFile("EMPTY.WPM");
    ASSERT_EQ(::mkfifo((d / "PIPE.WPM").c_str(), 0644), 0);
    ASSERT_TRUE(BindSocket(d / "SOCK.WPM"));
    fs::create_symlink("nowhere.wpm", d / "DANGLE.WPM");
    fs::create_symlink("LOOPB.WPM", d / "LOOPA.WPM");
    fs::create_symlink("LOOPA.WPM", d / "LOOPB.WPM");
    fs::create_symlink("REAL.WPM", d / "LINK.WPM");
    scratch_.AddDirectory("X.WPM");
  }
  ScratchDirectory scratch_;
};

TEST_F(SpecialEntries, OnlyRegularFilesAndLinksToThemAreListed) {
  const std::string listing = kHeading +
                              "LINK     WPM    Real one\r\n"
                              "REAL     WPM    Real one\r\n"
                              "\r\n";
  ExpectRuns(scratch_.Path(),
             {
                 {{"*.wpm"}, listing},
                 {{"*.*"}, listing},
                 {{"link.wpm", "/s"}, "LINK     WPM    Real one\r\n\r\n"},
                 {{"empty.wpm"}, "No macros found", 1},
                 // Named on their own they are not there at all: nothing is opened.
                 {{"pipe.wpm"}, kFilesNotFound, 1},
                 {{"sock.wpm"}, kFilesNotFound, 1},
                 {{"dangle.wpm"}, kFilesNotFound, 1},
                 {{"loopa.wpm"}, kFilesNotFound, 1},
                 {{"x.wpm"},
                  kFilesNotFound,
                  1,
                  "kirvo: 'x.wpm' is a directory; to list its macros: kirvo 'x.wpm/*.wpm'\n"},
                 // Nor are they directories to search in.
                 {{"pipe.wpm/*.*"}, "Directory not found PIPE.WPM\\\r\n" + kUsage, 2},
                 {{"sock.wpm/*.*"}, "Directory not found SOCK.WPM\\\r\n" + kUsage, 2},
                 {{"dangle.wpm/*.*"}, "Directory not found DANGLE.WPM\\\r\n" + kUsage, 2},
                 {{"loopa.wpm/*.*"}, "Directory not found LOOPA.WPM\\\r\n" + kUsage, 2},
                 {{"empty.wpm/*.*"}, "Directory not found EMPTY.WPM\\\r\n" + kUsage, 2},
                 {{"x.wpm/*.*"}, kFilesNotFound, 1},
             });
}

TEST_F(SpecialEntries, ADeviceNodeIsNotListed) {
  // The null device under a macro's name: opening it would read nothing, a tape or a
  // terminal could block or have effects.
  const fs::path device = scratch_.Path() / "DEV.WPM";
  if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  }
  ExpectRuns(scratch_.Path(),
             {
                 {{"*.wpm", "/s"}, "LINK     WPM    Real one\r\nREAL     WPM    Real one\r\n\r\n"},
                 {{"dev.wpm"}, kFilesNotFound, 1},
                 {{"dev.wpm/*.*"}, "Directory not found DEV.WPM\\\r\n" + kUsage, 2},
             });
}

TEST(HugeFile, OnlyTheHeadOfAFourGibibyteSparseMacroMatters) {
  ScratchDirectory scratch;
  const fs::path big = scratch.AddFile("BIG.WPM", MacroFile("Four GiB, mostly holes"));
  std::error_code error;
  fs::resize_file(big, (std::uintmax_t{4} << 30) + 128, error);
  if (error) GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();
  ExpectRuns(scratch.Path(),
             {{{"big.wpm", "/s"}, "BIG      WPM    Four GiB, mostly holes\r\n\r\n"}});
}

// Names a Linux directory allows and DOS does not: each is reached through its alias, and
// names that differ only in case each keep their own file.
TEST(OddNames, EachHostFileIsListedOnceUnderItsOwnDosName) {
  ScratchDirectory scratch;
  const std::pair<std::string, std::string> files[] = {
      {"My Letter Macro.wpm", "blanks"},
      {"trailing blank .wpm", "trailing blank"},
      {"two.dots.wpm", "two dots"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e.wpm",
       "utf8"},
      {"ctl\x01\x1b[2J.wpm", "control bytes"},
      {"new\nline.wpm", "newline"},
      {"tab\there.wpm", "tab"},
      {".hidden.wpm", "hidden"},
      {"MEMO.WPM", "upper memo"},
      {"Memo.Wpm", "mixed memo"},
      {"memo.wpm", "lower memo"},
      {"Note.wpm", "mixed note"},
      {"note.wpm", "lower note"},
  };
  for (const auto& [name, description] : files) scratch.AddFile(name, MacroFile(description));

  ExpectRuns(scratch.Path(), {
                                 {{"*.wpm"},
                                  kHeading + "CTL___~1 WPM    control bytes\r\n"
                                             "GR__E~1  WPM    utf8\r\n"
                                             "MEMO     WPM    upper memo\r\n"
                                             "MEMO~1   WPM    mixed memo\r\n"
                                             "MEMO~2   WPM    lower memo\r\n"
                                             "MYLETT~1 WPM    blanks\r\n"
                                             "NEW_LI~1 WPM    newline\r\n"
                                             "NOTE     WPM    mixed note\r\n"
                                             "NOTE~1   WPM    lower note\r\n"
                                             "TAB_HE~1 WPM    tab\r\n"
                                             "TRAILI~1 WPM    trailing blank\r\n"
                                             "TWODOT~1 WPM    two dots\r\n"
                                             "\r\n"},
                                 {{"mylett~1.wpm", "/s"}, "MYLETT~1 WPM    blanks\r\n\r\n"},
                                 {{"memo~2.wpm", "/s"}, "MEMO~2   WPM    lower memo\r\n\r\n"},
                                 // The DOS name MEMO.WPM belongs to the all-uppercase file, in any
                                 // case typed that is no host name.
                                 {{"mEMO.wpm", "/s"}, "MEMO     WPM    upper memo\r\n\r\n"},
                                 {{"Note.wpm", "/s"}, "NOTE     WPM    mixed note\r\n\r\n"},
                             });
}

// 100,000 entries: 66,000 *.TXT (a 16-bit count would wrap to 464 and list them), 33,990
// *.DAT and 10 macros with long names. Built once for the suite.
class LargeDirectory : public test::SharedScratchTest<LargeDirectory> {
 public:
  static void Fill(ScratchDirectory& dir) {
    const fs::path& d = dir.Path();
    char name[64];
    for (int i = 0; i < 66000; ++i) {
      // Half plain DOS names, half long names that need aliases.
      std::snprintf(name, sizeof name, i % 2 == 0 ? "t%05d.txt" : "long entry %06d.txt", i);
      CreateEmptyFile(d / name);
    }
    for (int i = 0; i < 33990; ++i) {
      std::snprintf(name, sizeof name, "h%05d.dat", i);
      CreateEmptyFile(d / name);
    }
    for (int i = 0; i < 10; ++i) {
      std::snprintf(name, sizeof name, "Macro number %d.wpm", i);
      dir.AddFile(name, MacroFile("macro " + std::to_string(i)));
    }
  }
};

TEST_F(LargeDirectory, ListsTheFewMatchesAndRefusesTooMany) {
  const std::string too_many = "Too many files in directory";
  ExpectRuns(Shared().Path(),
             {
                 // Aliases in byte order of the host names; "~" sorts after the letters.
                 {{"*.wpm", "/s"},
                  "MACRON~1 WPM    macro 0\r\n"
                  "MACRON~2 WPM    macro 1\r\n"
                  "MACRON~3 WPM    macro 2\r\n"
                  "MACRON~4 WPM    macro 3\r\n"
                  "MACRON~5 WPM    macro 4\r\n"
                  "MACRON~6 WPM    macro 5\r\n"
                  "MACRON~7 WPM    macro 6\r\n"
                  "MACRON~8 WPM    macro 7\r\n"
                  "MACRON~9 WPM    macro 8\r\n"
                  "MACRO~10 WPM    macro 9\r\n"
                  "\r\n"},
                 {{"lo~3300?.txt"}, "No macros found", 1},  // the last of 33,000 aliases
                 {{"*.txt"}, too_many, 2},
                 {{"*.*"}, too_many, 2},
             });
}

// Builds a chain of directories of 200-byte names under `root`, `depth` deep (and one of
// `last_length` bytes below them, if not 0), with a macro named DEEP.WPM at the bottom;
// returns the relative path of the bottom directory.
std::string DeepChain(const fs::path& root, int depth, std::size_t last_length = 0) {
  std::string relative;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth + (last_length != 0 ? 1 : 0); ++i) {
    const std::string component(i < depth ? 200 : last_length, 'd');
    ::mkdirat(fd, component.c_str(), 0755);
    int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    relative += (i == 0 ? "" : "/") + component;
  }
  const std::string head = MacroFile("deep");
  int file = ::openat(fd, "DEEP.WPM", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_EQ(::write(file, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ::close(file);
  ::close(fd);
  return relative;
}

std::string DosForm(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return path;
}

TEST(LongPaths, SpecsBeyondTheHostPathLimitAreMissingDirectories) {
  ScratchDirectory scratch;
  const std::string deep = DeepChain(scratch.Path(), 22);  // 4,421 bytes
  ASSERT_GT(deep.size(), 4096u);
  const std::string name_part(9996, 'a');
  std::string dots;
  for (int i = 0; i < 4998; ++i) dots += "./";
  ExpectRuns(scratch.Path(),
             {
                 {{deep + "/*.wpm"}, "Directory not found " + DosForm(deep) + "\\\r\n" + kUsage, 2},
                 // 10,000 characters: never cut down to a shorter spec that would match.
                 {{name_part + ".wpm"}, "Directory not found \r\n" + kUsage, 2},
                 {{"*.wpm" + std::string(9995, 'x')}, "Directory not found \r\n" + kUsage, 2},
                 {{dots + "*.wpm"}, "Directory not found " + DosForm(dots) + "\r\n" + kUsage, 2},
             });
}

TEST(LongPaths, AFileWhosePathPassesTheLimitInADirectoryWithinItIsListed) {
  ScratchDirectory scratch;
  // The directory's own path stays within 4,095 bytes, its file's path does not.
  const std::size_t absolute = scratch.Path().string().size() + 1 + 20 * 201;
  ASSERT_LT(absolute, 4090u);
  const std::string deep = DeepChain(scratch.Path(), 20, 4090 - absolute);
  ASSERT_EQ(scratch.Path().string().size() + 1 + deep.size(), 4090u);
  ExpectRuns(scratch.Path(), {{{deep + "/*.wpm", "/s"}, "DEEP     WPM    deep\r\n\r\n"}});
}

// Runs kirvo with `relative` below `root` as its current directory, reached one component at a
// time: one chdir cannot take a path beyond the host's limit.
ProgramResult RunDownThere(const fs::path& root, const std::string& relative,
                           const std::vector<std::string>& arguments) {
  ProgramResult result;
  const int saved = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(saved, 0);
  bool arrived = ::chdir(root.c_str()) == 0;
  for (std::size_t start = 0; start < relative.size() && arrived;) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    arrived = ::chdir(relative.substr(start, end - start).c_str()) == 0;
    start = end + 1;
  }
  if (arrived) result = RunKirvo({}, arguments);
  EXPECT_EQ(::fchdir(saved), 0);
  ::close(saved);
  EXPECT_TRUE(arrived) << relative.size() << " bytes below " << root;
  return result;
}

TEST(LongPaths, TheLimitIsOnTheTypedSpecNotOnWhereItLeads) {
  ScratchDirectory scratch;
  const std::size_t root = scratch.Path().string().size();
  // A current directory of 4,421 bytes below the scratch directory.
  const std::string beyond = DeepChain(scratch.Path(), 22);
  // One of exactly 3,431 bytes (from /), and below it a chain that a 1,005-character file spec
  // names: 4,437 bytes in all.
  ASSERT_LT(root + 3 + 16 * 201, 3431u);
  ASSERT_TRUE(fs::create_directory(scratch.Path() / "w"));
  const std::string within = DeepChain(scratch.Path() / "w", 16, 3431 - (root + 1 + 2 + 16 * 201));
  ASSERT_EQ(root + 3 + within.size(), 3431u);
  const std::string below = DeepChain(scratch.Path() / "w" / within, 4, 195);
  ASSERT_EQ(below.size() + 6, 1005u);
  const std::string last_of_beyond = beyond.substr(beyond.rfind('/') + 1);
  const std::string listed = "DEEP     WPM    deep\r\n\r\n";
  struct Row {
    std::string current;  // below the scratch directory
    std::vector<std::string> arguments;
  };
  const Row rows[] = {
      {beyond, {"*.wpm", "/s"}},
      {beyond, {"C:*.wpm", "/s"}},
      // Climbing out of it needs its name, longer than one call takes.
      {beyond, {"../" + last_of_beyond + "/*.wpm", "/s"}},
      {"w/" + within, {below + "/*.wpm", "/s"}},
      {"w/" + within, {DosForm(below) + "\\*.WPM", "/s"}},
  };
  for (const Row& row : rows) {
    const ProgramResult result = RunDownThere(scratch.Path(), row.current, row.arguments);
    EXPECT_EQ(Visible(result.out), Visible(listed))
        << row.current.size() << " " << Shown(row.arguments);
    EXPECT_EQ(result.status, 0) << Shown(row.arguments);
    EXPECT_EQ(result.err, "") << Shown(row.arguments);
  }
}

}  // namespace
}  // namespace kirvo
