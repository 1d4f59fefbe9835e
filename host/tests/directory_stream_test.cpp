#include "host/directory_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "host/file_descriptor.hpp"
#include "host/file_system.hpp"
#include "tests/support/test_support.hpp"

namespace kirvo {
namespace {

namespace fs = std::filesystem;

// The device and inode of what an open descriptor refers to.
std::pair<std::uint64_t, std::uint64_t> IdentityOf(int fd) {
  const HostResult<HostFileStatus> status = StatusOfOpenFile(fd);
  EXPECT_TRUE(status.Ok());
  return status.Ok() ? std::pair{status.Value().device, status.Value().inode}
                     : std::pair<std::uint64_t, std::uint64_t>{};
}

std::pair<std::uint64_t, std::uint64_t> IdentityOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return {status.st_dev, status.st_ino};
}

// Every route: the kernel's, a name at a time, and the one that follows links; a path of
// directories opens what it names, a link on the way is refused (followed only by the last
// route), as is leaving the anchor.
TEST(OpenDirectoryBeneath, OpensThePathBelowItsAnchorAndNoLink) {
  test::ScratchDirectory dir;
  fs::create_directories(dir.Path() / "top/a/b/c");
  fs::create_directories(dir.Path() / "elsewhere/d");
  fs::create_directory_symlink("../../elsewhere", dir.Path() / "top/a/link");
  fs::create_directory_symlink("b", dir.Path() / "top/a/inner");
  const FileDescriptor top(::open((dir.Path() / "top").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(top.IsOpen());
  struct Case {
    std::string relative;
    int kernel;     // errno, 0: opens `opens`
    int following;  // with links followed
    const char* opens;
  };
  const Case cases[] = {
      {"a", 0, 0, "top/a"},
      {"a/b/c", 0, 0, "top/a/b/c"},
      {"a/link/d", ELOOP, 0, "elsewhere/d"},
      {"a/inner/c", ELOOP, 0, "top/a/b/c"},
      {"a/inner", ELOOP, 0, "top/a/b"},
      {"a/missing", ENOENT, ENOENT, nullptr},
      {"a/../a", EINVAL, EINVAL, nullptr},
      {"", EINVAL, EINVAL, nullptr},
  };
  for (const Case& c : cases) {
    for (const HostBeneath route :
         {HostBeneath::Kernel, HostBeneath::NameByName, HostBeneath::FollowingLinks}) {
      const int expected = route == HostBeneath::FollowingLinks ? c.following : c.kernel;
      // The kernel's own lookup takes ".." where it stays below; a name at a time never does.
      if (c.relative == "a/../a" && route != HostBeneath::NameByName) continue;
      const HostResult<FileDescriptor> opened = OpenDirectoryBeneath(top.Get(), c.relative, route);
      const std::string shown = c.relative + " by route " + std::to_string(static_cast<int>(route));
      if (expected != 0) {
        ASSERT_FALSE(opened.Ok()) << shown;
        EXPECT_EQ(opened.Error(), expected) << shown;
        continue;
      }
      ASSERT_TRUE(opened.Ok()) << shown << ": " << opened.Error();
      EXPECT_EQ(IdentityOf(opened.Value().Get()), IdentityOf(dir.Path() / c.opens)) << shown;
    }
  }
}

// A path longer than PATH_MAX goes a stretch at a time, by every route.
TEST(OpenDirectoryBeneath, OpensAPathLongerThanTheHostLimit) {
  test::ScratchDirectory dir;
  fs::create_directory(dir.Path() / "top");
  int at = ::open((dir.Path() / "top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string relative;
  for (int i = 0; i < 50; ++i) {
    const std::string name(90, static_cast<char>('a' + i % 26));
    ASSERT_EQ(::mkdirat(at, name.c_str(), 0755), 0);
    const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    at = next;
    relative += (i == 0 ? "" : "/") + name;
  }
  const FileDescriptor deepest(at);
  ASSERT_GT(relative.size(), HostPathLimit());
  const FileDescriptor top(::open((dir.Path() / "top").c_str(), O_RDONLY | O_DIRECTORY));
  for (const HostBeneath route :
       {HostBeneath::Kernel, HostBeneath::NameByName, HostBeneath::FollowingLinks}) {
    const HostResult<FileDescriptor> opened = OpenDirectoryBeneath(top.Get(), relative, route);
    ASSERT_TRUE(opened.Ok()) << static_cast<int>(route) << ": " << opened.Error();
    EXPECT_EQ(IdentityOf(opened.Value().Get()), IdentityOf(deepest.Get()));
  }
}

}  // namespace
}  // namespace kirvo
