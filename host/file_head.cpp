#include "host/file_head.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kirvo {
namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

HostFileIdentity IdentityOf(const struct stat& status) {
  HostFileIdentity identity;
  identity.type = S_ISREG(status.st_mode)   ? HostFileType::Regular
                  : S_ISDIR(status.st_mode) ? HostFileType::Directory
                                            : HostFileType::Other;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  identity.modified_ns = Nanoseconds(status.st_mtim);
  identity.changed_ns = Nanoseconds(status.st_ctim);
  return identity;
}

}  // namespace

HostResult<HostOpenedFile> OpenFileAt(int directory_fd, const char* name) {
  FileDescriptor file(::openat(directory_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return HostFailure(errno);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) return HostFailure(errno);
  HostOpenedFile opened;
  opened.identity = IdentityOf(status);
  opened.type = opened.identity.type;
  opened.size = opened.identity.size;
  opened.file = std::move(file);
  return opened;
}

HostResult<HostFileIdentity> FileIdentityAt(int directory_fd, const char* name) {
  struct stat status {};
  if (::fstatat(directory_fd, name, &status, 0) != 0) return HostFailure(errno);
  return IdentityOf(status);
}

HostResult<std::size_t> ReadFileHead(const HostOpenedFile& file, std::span<unsigned char> head) {
  std::fill(head.begin(), head.end(), 0);
  // A file known to be shorter than the head ends where fstat says: no read is spent on its end.
  const std::size_t wanted =
      file.size < head.size() ? static_cast<std::size_t>(file.size) : head.size();
  std::size_t filled = 0;
  while (filled < wanted) {
    const ssize_t n = ::read(file.file.Get(), head.data() + filled, wanted - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return HostFailure(errno);
    }
  }
  return filled;
}

HostResult<HostHead> ReadHeadAt(int directory_fd, const char* name, std::span<unsigned char> head) {
  std::fill(head.begin(), head.end(), 0);
  HostResult<HostOpenedFile> opened = OpenFileAt(directory_fd, name);
  if (!opened.Ok()) return HostFailure(opened.Error());
  const HostOpenedFile& file = opened.Value();
  if (file.type != HostFileType::Regular) return HostHead{file.type, 0};
  HostResult<std::size_t> read = ReadFileHead(file, head);
  if (!read.Ok()) return HostFailure(read.Error());
  return HostHead{HostFileType::Regular, read.Value()};
}

}  // namespace kirvo
