#include "host/file_head.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>

#include "host/file_descriptor.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;

using Head = std::array<unsigned char, 128>;

std::string Bytes(const Head& head) {
  return std::string(reinterpret_cast<const char*>(head.data()), head.size());
}

HostHeadResult ReadPath(const fs::path& path, Head& head) {
  return ReadFileHeadAt(AT_FDCWD, path.c_str(), head);
}

TEST(ReadFileHeadAt, ReadsTheFirstBytesAndZeroPadsShortFiles) {
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"empty", ""},
      {"short", "\xffWPC\x29"},
      {"exactly the head", std::string(128, 'h')},
      {"longer than the head", std::string(128, 'a') + std::string(300, 'b')},
      {"zero bytes inside", std::string("a\0b\0c", 5)},
  };
  ScratchDirectory scratch;
  for (const Case& c : cases) {
    const fs::path file = scratch.AddFile("file", c.content);
    Head head;
    head.fill(0xEE);  // what a previous file left behind
    const HostHeadResult result = ReadPath(file, head);
    ASSERT_TRUE(result.ok) << c.what;
    std::string expected = c.content.substr(0, 128);
    expected.resize(128, '\0');
    EXPECT_EQ(test::Visible(Bytes(head)), test::Visible(expected)) << c.what;
  }
}

TEST(ReadFileHeadAt, OpensTheNameInsideTheGivenDirectory) {
  ScratchDirectory scratch;
  scratch.AddFile("sub/memo.wpm", "inner");
  scratch.AddFile("memo.wpm", "outer");
  const FileDescriptor directory(OpenHostDirectory((scratch.Path() / "sub").string()));
  ASSERT_TRUE(directory.IsOpen());
  Head head;
  ASSERT_TRUE(ReadFileHeadAt(directory.Get(), "memo.wpm", head).ok);
  EXPECT_EQ(Bytes(head).substr(0, 6), std::string("inner\0", 6));
}

TEST(ReadFileHeadAt, EmptyFileIsNotRead) {
  // A pseudo-file that says 0 bytes but would give some: its head must stay zero.
  const fs::path version = "/proc/self/status";
  struct stat status {};
  if (::stat(version.c_str(), &status) != 0 || status.st_size != 0) {
    GTEST_SKIP() << "no /proc pseudo-file of size 0 here";
  }
  Head head;
  head.fill(0xEE);
  ASSERT_TRUE(ReadPath(version, head).ok);
  EXPECT_EQ(Bytes(head), std::string(128, '\0'));
}

TEST(ReadFileHeadAt, ReportsWhatCannotBeOpened) {
  ScratchDirectory scratch;
  const fs::path file = scratch.AddFile("plain", "x");
  const fs::path directory = scratch.AddDirectory("sub");
  const fs::path fifo = scratch.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path dangling = scratch.Path() / "dangling";
  fs::create_symlink(scratch.Path() / "nowhere", dangling);
  const fs::path to_fifo = scratch.Path() / "to-fifo";
  fs::create_symlink("fifo", to_fifo);

  struct Case {
    const char* what;
    fs::path path;
    int host_error;
  };
  const Case cases[] = {
      {"missing", scratch.Path() / "missing", ENOENT},
      {"below a file", file / "x", ENOTDIR},
      {"dangling link", dangling, ENOENT},
      // Not regular files: refused without reading, and a pipe without a writer never blocks.
      {"directory", directory, 0},
      {"pipe", fifo, 0},
      {"link to a pipe", to_fifo, 0},
      {"device", "/dev/null", 0},
  };
  for (const Case& c : cases) {
    Head head;
    head.fill(0xEE);
    const HostHeadResult result = ReadPath(c.path, head);
    ASSERT_FALSE(result.ok) << c.what;
    EXPECT_EQ(result.failure.step, HostFileStep::Open) << c.what;
    EXPECT_EQ(result.failure.error, c.host_error) << c.what;
    EXPECT_EQ(Bytes(head), std::string(128, '\0')) << c.what;
  }
  EXPECT_FALSE(fs::exists(scratch.Path() / "missing")) << "open must not create";
}

TEST(ReadFileHeadAt, ReportsPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  ScratchDirectory scratch;
  const fs::path file = scratch.AddFile("secret", "x");
  fs::permissions(file, fs::perms::none);
  Head head;
  const HostHeadResult result = ReadPath(file, head);
  ASSERT_FALSE(result.ok);
  EXPECT_EQ(result.failure.step, HostFileStep::Open);
  EXPECT_EQ(result.failure.error, EACCES);
}

TEST(OpenHostDirectory, GivesADescriptorOrTheHostError) {
  ScratchDirectory scratch;
  const fs::path file = scratch.AddFile("plain", "x");
  const FileDescriptor opened(OpenHostDirectory(scratch.Path().string()));
  EXPECT_TRUE(opened.IsOpen());
  EXPECT_EQ(OpenHostDirectory(file.string()), -ENOTDIR);
  EXPECT_EQ(OpenHostDirectory((scratch.Path() / "missing").string()), -ENOENT);
}

}  // namespace
}  // namespace kirvo
