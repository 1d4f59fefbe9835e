/*
 * Exercises reading the first 128 bytes of a host file and turning a failed read into a run-time
 * fault. The read tests build real files, links and pipes in a scratch directory, call the reader,
 * and look at the filled buffer or at the operation and errno it reports. The last test takes such
 * operation and errno pairs without touching a file and checks which fault each becomes. Tests
 * that need an unprivileged user or a readable /proc entry skip themselves elsewhere.
 */
#include "dos/file_access.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

using test::ScratchDirectory;

using Head = std::array<unsigned char, 128>;

// The explicit length keeps zero bytes inside the head, which a C string would stop at. The count
// must not exceed 128.
std::string Bytes(const Head& head, std::size_t count) {
  return std::string(reinterpret_cast<const char*>(head.data()), count);
}

TEST(ReadHostFileHead, ReadsTheFirstBytesAndZeroPadsShortFiles) {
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
    auto file = scratch.AddFile("file", c.content);
    Head head;
    head.fill(0xEE);  // what a previous file left behind
    ASSERT_EQ(ReadHostFileHead(file.string(), head), std::nullopt) << c.what;
    std::string expected = c.content.substr(0, 128);
    // The "short" case has 5 bytes, so 123 zeros follow; the 428-byte case is already cut to its
    // 128 letters a.
    expected.resize(128, '\0');
    EXPECT_EQ(test::Visible(Bytes(head, 128)), test::Visible(expected)) << c.what;
  }
}

TEST(ReadHostFileHead, ReportsWhatCannotBeOpened) {
  ScratchDirectory scratch;
  auto file = scratch.AddFile("plain", "x");
  auto directory = scratch.AddDirectory("sub");
  auto fifo = scratch.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto dangling = scratch.Path() / "dangling";
  std::filesystem::create_symlink(scratch.Path() / "nowhere", dangling);

  struct Case {
    const char* what;
    std::filesystem::path path;
    int host_error;
  };
  const Case cases[] = {
      {"missing", scratch.Path() / "missing", ENOENT},
      {"below a file", file / "x", ENOTDIR},
      {"dangling link", dangling, ENOENT},
      // Not regular files: refused without reading, and a pipe without a writer never blocks.
      {"directory", directory, 0},
      {"pipe", fifo, 0},
      {"device", "/dev/null", 0},
  };
  for (const Case& c : cases) {
    // Left unfilled because these cases look at the failure alone, not at the buffer.
    Head head;
    auto failure = ReadHostFileHead(c.path.string(), head);
    ASSERT_TRUE(failure.has_value()) << c.what;
    EXPECT_EQ(failure->operation, FileOperation::Open) << c.what;
    EXPECT_EQ(failure->host_error, c.host_error) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "missing")) << "open must not create";
}

TEST(ReadHostFileHead, ReportsPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  ScratchDirectory scratch;
  auto file = scratch.AddFile("secret", "x");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  Head head;
  auto failure = ReadHostFileHead(file.string(), head);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->operation, FileOperation::Open);
  EXPECT_EQ(failure->host_error, EACCES);
}

TEST(ReadHostFileHead, ReportsAFailedRead) {
  // A regular file whose first bytes cannot be read: the process's own memory at address 0.
  Head head;
  auto failure = ReadHostFileHead("/proc/self/mem", head);
  // Both a refused open and a successful read lead to the skip, so the checks below run just when
  // the open worked and the read failed.
  if (!failure.has_value() || failure->operation == FileOperation::Open) {
    GTEST_SKIP() << "this host does not offer /proc/self/mem as an unreadable file";
  }
  EXPECT_EQ(failure->operation, FileOperation::Read);
  EXPECT_EQ(failure->host_error, EIO);
}

TEST(FaultOf, MapsHostErrorsToTheRunTimeFaults) {
  struct Case {
    int host_error;
    FileFault fault;
  };
  const Case cases[] = {
      {ENOENT, FileFault::FileNotFound},       {ENOTDIR, FileFault::PathNotFound},
      {ENAMETOOLONG, FileFault::PathNotFound}, {ELOOP, FileFault::PathNotFound},
      {EACCES, FileFault::PermissionDenied},   {EPERM, FileFault::PermissionDenied},
      {ENOMEDIUM, FileFault::DiskNotReady},    {ENXIO, FileFault::DiskNotReady},
      {ENODEV, FileFault::DiskNotReady},       {EIO, FileFault::DeviceIo},
      {EBADMSG, FileFault::DiskMedia},         {EUCLEAN, FileFault::DiskMedia},
      {ENOMEM, FileFault::OutOfMemory},        {0, FileFault::AccessError},
      {EISDIR, FileFault::AccessError},        {EMFILE, FileFault::AccessError},
  };
  for (const Case& c : cases) {
    // The fault depends on the errno and not on the operation, so each pair is tried with both.
    // Host error 0 is what the reader gives for directories, pipes and devices, and it becomes
    // AccessError.
    for (FileOperation operation : {FileOperation::Open, FileOperation::Read}) {
      EXPECT_EQ(FaultOf({operation, c.host_error}), c.fault) << "errno " << c.host_error;
    }
  }
}

}  // namespace
}  // namespace kirvo
