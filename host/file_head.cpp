#include "host/file_head.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

namespace kirvo {
namespace {

// The file of an inode descriptor opened again for reading, through the kernel's link to it:
// the same inode whatever has taken its name meanwhile. ENOENT where /proc is not mounted.
HostResult<FileDescriptor> ReopenForReading(int inode_fd) {
  std::array<char, 32> link{};
  constexpr std::string_view kPrefix = "/proc/self/fd/";
  std::copy(kPrefix.begin(), kPrefix.end(), link.begin());
  // One byte stays zero at the end.
  const std::to_chars_result end =
      std::to_chars(link.data() + kPrefix.size(), link.data() + link.size() - 1, inode_fd);
  if (end.ec != std::errc()) return HostFailure(ENAMETOOLONG);
  return OpenHostFile(CurrentDirectoryDescriptor(), link.data(), OpenFor::Reading);
}

// Whether an open file is the inode that `status` describes (a /proc that is not the kernel's
// could lead elsewhere).
bool SameInode(int fd, const HostFileStatus& status) {
  const HostResult<HostFileStatus> reopened = StatusOfOpenFile(fd);
  return reopened.Ok() && reopened.Value().device == status.device &&
         reopened.Value().inode == status.inode;
}

HostFileIdentity IdentityOf(const HostFileStatus& status) {
  return {status.type,        status.device,     status.inode,           status.size,
          status.modified_ns, status.changed_ns, status.modified_seconds};
}

// Where the inode cannot be reopened: the name once more, without blocking, and what the
// opened file says it is decides.
HostResult<HostOpenedFile> OpenByNameWithoutBlocking(int directory_fd, const char* name) {
  HostResult<FileDescriptor> file =
      OpenHostFile(directory_fd, name, OpenFor::ReadingWithoutBlocking);
  if (!file.Ok()) return HostFailure(file.Error());
  const HostResult<HostFileStatus> status = StatusOfOpenFile(file.Value().Get());
  if (!status.Ok()) return HostFailure(status.Error());
  return HostOpenedFile{std::move(file).Value(), status.Value().type, status.Value().size,
                        IdentityOf(status.Value())};
}

}  // namespace

HostResult<HostOpenedFile> OpenFileAt(int directory_fd, const char* name) {
  HostResult<FileDescriptor> inode = OpenHostFile(directory_fd, name, OpenFor::Inode);
  if (!inode.Ok()) return HostFailure(inode.Error());
  const HostResult<HostFileStatus> status = StatusOfOpenFile(inode.Value().Get());
  if (!status.Ok()) return HostFailure(status.Error());
  HostOpenedFile opened{std::move(inode).Value(), status.Value().type, status.Value().size,
                        IdentityOf(status.Value())};
  // Nothing of it is read: the inode is all the caller needs.
  if (opened.type != HostFileType::Regular || opened.size == 0) return opened;
  HostResult<FileDescriptor> data = ReopenForReading(opened.file.Get());
  if (data.Ok() && SameInode(data.Value().Get(), status.Value())) {
    opened.file = std::move(data).Value();
    return opened;
  }
  if (!data.Ok() && data.Error() != ENOENT) return HostFailure(data.Error());
  return OpenByNameWithoutBlocking(directory_fd, name);
}

HostResult<HostFileIdentity> FileIdentityAt(int directory_fd, const char* name) {
  const HostResult<HostFileStatus> status = StatusAt(directory_fd, name);
  if (!status.Ok()) return HostFailure(status.Error());
  return IdentityOf(status.Value());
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

}  // namespace kirvo
