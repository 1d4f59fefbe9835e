/*
 * Checks how a host file or directory is opened by name and how the first 128 bytes of a file
 * reach a buffer. Most tests lay out files in a scratch directory, open them and compare what the
 * result reports: a type and size, or an errno value, with 0 standing for success. A head is read
 * from the opened object after the open has been asserted, so a failure there cannot be mistaken
 * for a bad read.
 */
#include "host/file_head.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>

#include "host/directory_stream.hpp"
#include "host/file_descriptor.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;
using test::ScratchDirectory;

using Head = std::array<unsigned char, 128>;

// Built from pointer and length, so zero bytes, whether content or padding, take part in the
// comparison instead of ending the string.
std::string Bytes(const Head& head) {
  return std::string(reinterpret_cast<const char*>(head.data()), head.size());
}

HostResult<HostOpenedFile> OpenPath(const fs::path& path) {
  return OpenFileAt(AT_FDCWD, path.c_str());
}

TEST(ReadFileHead, ReadsTheFirstBytesAndZeroPadsShortFiles) {
  struct Case {
    const char* what;
    std::string content;
  };
  // Sizes on each side of the 128-byte limit: 0, 5, 128 and 428 bytes, then 5 bytes with zeros
  // among them that must not be taken for the end.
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
    HostResult<HostOpenedFile> opened = OpenPath(file);
    ASSERT_TRUE(opened.Ok()) << c.what;
    EXPECT_EQ(opened.Value().type, HostFileType::Regular) << c.what;
    EXPECT_EQ(opened.Value().size, c.content.size()) << c.what;
    Head head;
    head.fill(0xEE);  // what a previous file left behind
    const HostResult<std::size_t> read = ReadFileHead(opened.Value(), head);
    ASSERT_TRUE(read.Ok()) << c.what;
    EXPECT_EQ(read.Value(), std::min<std::size_t>(c.content.size(), 128)) << c.what;
    // The 5-byte content gains 123 zeros here; the 428-byte one is cut to its 128 `a`s, so a
    // single `b` in the head would show.
    std::string expected = c.content.substr(0, 128);
    expected.resize(128, '\0');
    EXPECT_EQ(test::Visible(Bytes(head)), test::Visible(expected)) << c.what;
  }
}

TEST(ReadFileHead, FileThatSaysItIsEmptyIsNotRead) {
  // A pseudo-file that says 0 bytes but would give some: its head must stay zero.
  const fs::path status_file = "/proc/self/status";
  struct stat status {};
  if (::stat(status_file.c_str(), &status) != 0 || status.st_size != 0) {
    GTEST_SKIP() << "no /proc pseudo-file of size 0 here";
  }
  HostResult<HostOpenedFile> opened = OpenPath(status_file);
  ASSERT_TRUE(opened.Ok());
  Head head;
  head.fill(0xEE);
  // Reading nothing must still clear the buffer: any 0xEE left over would fail the last check.
  const HostResult<std::size_t> read = ReadFileHead(opened.Value(), head);
  ASSERT_TRUE(read.Ok());
  EXPECT_EQ(read.Value(), 0u);
  EXPECT_EQ(Bytes(head), std::string(128, '\0'));
}

TEST(OpenFileAt, OpensTheNameInsideTheGivenDirectory) {
  ScratchDirectory scratch;
  // Both files have the same name, so only the content tells which directory the lookup used.
  scratch.AddFile("sub/memo.wpm", "inner");
  scratch.AddFile("memo.wpm", "outer");
  const HostResult<FileDescriptor> directory = OpenHostDirectory((scratch.Path() / "sub").string());
  ASSERT_TRUE(directory.Ok());
  HostResult<HostOpenedFile> opened = OpenFileAt(directory.Value().Get(), "memo.wpm");
  ASSERT_TRUE(opened.Ok());
  Head head;
  ASSERT_TRUE(ReadFileHead(opened.Value(), head).Ok());
  // Six bytes are compared, five letters and the first padding zero; the buffer was not
  // initialised, so that zero has to come from the read.
  EXPECT_EQ(Bytes(head).substr(0, 6), std::string("inner\0", 6));
}

TEST(OpenFileAt, SaysWhatItOpenedOrWhyItCouldNot) {
  ScratchDirectory scratch;
  const fs::path file = scratch.AddFile("plain", "x");
  const fs::path directory = scratch.AddDirectory("sub");
  const fs::path fifo = scratch.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path dangling = scratch.Path() / "dangling";
  fs::create_symlink(scratch.Path() / "nowhere", dangling);
  const fs::path to_fifo = scratch.Path() / "to-fifo";
  // The relative target is resolved from the link's own directory, not from the working directory.
  fs::create_symlink("fifo", to_fifo);

  struct Case {
    const char* what;
    fs::path path;
    // With 0 the open must succeed; in the other rows the type is only a filler, as it is compared
    // after a successful open.
    int host_error;
    HostFileType type;
  };
  const Case cases[] = {
      {"missing", scratch.Path() / "missing", ENOENT, HostFileType::Other},
      {"below a file", file / "x", ENOTDIR, HostFileType::Other},
      {"dangling link", dangling, ENOENT, HostFileType::Other},
      {"plain file", file, 0, HostFileType::Regular},
      // A pipe without a writer must not block the open.
      {"directory", directory, 0, HostFileType::Directory},
      {"pipe", fifo, 0, HostFileType::Other},
      {"link to a pipe", to_fifo, 0, HostFileType::Other},
      {"device", "/dev/null", 0, HostFileType::Other},
  };
  for (const Case& c : cases) {
    const HostResult<HostOpenedFile> opened = OpenPath(c.path);
    EXPECT_EQ(opened.Error(), c.host_error) << c.what;
    if (opened.Ok()) {
      EXPECT_EQ(opened.Value().type, c.type) << c.what;
    }
  }
  EXPECT_FALSE(fs::exists(scratch.Path() / "missing")) << "open must not create";
}

TEST(OpenFileAt, ReportsPermissionDenied) {
  ScratchDirectory scratch;
  scratch.OpenToOthers();
  const fs::path file = scratch.AddFile("secret", "x");
  const fs::path open = scratch.AddFile("open", "x");
  fs::permissions(file, fs::perms::none);
  // Root passes the permission bits, so EACCES shows only under another user. The second file
  // shows that the directory can be reached and that the refusal comes from the first file's mode.
  test::AsUnprivilegedUser([&] {
    EXPECT_EQ(OpenPath(file).Error(), EACCES);
    EXPECT_TRUE(OpenPath(open).Ok()) << "a readable file beside it";
  });
}

TEST(OpenHostDirectory, GivesADescriptorOrTheHostError) {
  ScratchDirectory scratch;
  const fs::path file = scratch.AddFile("plain", "x");
  const HostResult<FileDescriptor> opened = OpenHostDirectory(scratch.Path().string());
  ASSERT_TRUE(opened.Ok());
  EXPECT_TRUE(opened.Value().IsOpen());
  EXPECT_EQ(OpenHostDirectory(file.string()).Error(), ENOTDIR);
  EXPECT_EQ(OpenHostDirectory((scratch.Path() / "missing").string()).Error(), ENOENT);
}

}  // namespace
}  // namespace kirvo
