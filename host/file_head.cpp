#include "host/file_head.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>

#include "host/system_calls.hpp"

namespace kirvo {
namespace {

// What statfs says of the kernel's own /proc.
constexpr long kProcMagic = 0x9fa0;

// The file of an inode descriptor opened again for reading, through the kernel's link to it:
// the same inode whatever has taken its name meanwhile. Through an open route, the link is
// named inside it; without, by its whole path. ENOENT where /proc is not mounted.
HostResult<FileDescriptor> ReopenForReading(int inode_fd, const HostReopenRoute& route) {
  std::array<char, 48> link{};
  constexpr std::string_view kPrefix = "/proc/thread-self/fd/";
  const std::size_t at = route.IsOpen() ? 0 : kPrefix.size();
  std::copy_n(kPrefix.begin(), at, link.begin());
  // One byte stays zero at the end.
  const std::to_chars_result end =
      std::to_chars(link.data() + at, link.data() + link.size() - 1, inode_fd);
  if (end.ec != std::errc()) return HostFailure(ENAMETOOLONG);
  return OpenHostFile(route.IsOpen() ? route.Get() : CurrentDirectoryDescriptor(), link.data(),
                      OpenFor::Reading);
}

// Whether an open file is the inode that `status` describes (a /proc that is not the kernel's
// could lead elsewhere).
bool SameInode(int fd, const HostFileStatus& status) {
  const HostResult<HostFileStatus> reopened = StatusOfOpenFile(fd);
  return reopened.Ok() && reopened.Value().device == status.device &&
         reopened.Value().inode == status.inode;
}

// Whether an inode on the device `device` lives in a file system whose files are made by the
// kernel as they are read (/proc, /sys and their kin): their sizes are not their contents, and
// reading one may take data away from its reader (/proc/kmsg) or act (some of /sys). Their
// devices are anonymous (major 0), as those of tmpfs, overlayfs, btrfs and NFS are, so a disk's
// files cost no call.
bool InPseudoFileSystem(int fd, std::uint64_t device) {
  if (major(static_cast<dev_t>(device)) != 0) return false;
  const HostResult<struct statfs> file_system = sys::Fstatfs(fd);
  if (!file_system.Ok()) return false;
  // The magic numbers of <linux/magic.h>.
  constexpr unsigned long kPseudo[] = {
      0x9fa0,      // proc
      0x62656572,  // sysfs
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0x27e0eb,    // cgroup
      0x63677270,  // cgroup2
      0x62656570,  // configfs
      0xcafe4a11,  // bpf
      0x6165676c,  // pstore
      0xde5e81e4,  // efivarfs
      0x65735543,  // fusectl
      0xf97cff8c,  // selinuxfs
      0x43415d53,  // smackfs
      0x42494e4d,  // binfmt_misc
  };
  const auto type = static_cast<unsigned long>(file_system.Value().f_type);
  return std::find(std::begin(kPseudo), std::end(kPseudo), type) != std::end(kPseudo);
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

HostReopenRoute HostReopenRoute::ForThisThread() {
  HostResult<FileDescriptor> table =
      OpenHostFile(CurrentDirectoryDescriptor(), "/proc/thread-self/fd", OpenFor::Directory);
  if (!table.Ok()) return {};
  const HostResult<struct statfs> system = sys::Fstatfs(table.Value().Get());
  if (!system.Ok() || system.Value().f_type != kProcMagic) return {};
  return HostReopenRoute(std::move(table).Value());
}

HostResult<HostOpenedFile> OpenFileAt(int directory_fd, const char* name) {
  return OpenFileAt(directory_fd, name, HostReopenRoute());
}

HostResult<HostOpenedFile> OpenFileAt(int directory_fd, const char* name,
                                      const HostReopenRoute& route) {
  HostResult<FileDescriptor> inode = OpenHostFile(directory_fd, name, OpenFor::Inode);
  if (!inode.Ok()) return HostFailure(inode.Error());
  const HostResult<HostFileStatus> status = StatusOfOpenFile(inode.Value().Get());
  if (!status.Ok()) return HostFailure(status.Error());
  HostOpenedFile opened{std::move(inode).Value(), status.Value().type, status.Value().size,
                        IdentityOf(status.Value())};
  // Nothing of it is read: the inode is all the caller needs. A pseudo-file says 0.
  if (opened.type != HostFileType::Regular || opened.size == 0) return opened;
  if (InPseudoFileSystem(opened.file.Get(), status.Value().device)) {
    opened.size = 0;
    return opened;
  }
  HostResult<FileDescriptor> data = ReopenForReading(opened.file.Get(), route);
  if (data.Ok() && (route.IsOpen() || SameInode(data.Value().Get(), status.Value()))) {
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

HostResult<HostHead> ReadHeadAt(int directory_fd, const char* name, std::span<unsigned char> head,
                                const HostReopenRoute& route) {
  std::fill(head.begin(), head.end(), 0);
  HostResult<HostOpenedFile> opened = OpenFileAt(directory_fd, name, route);
  if (!opened.Ok()) return HostFailure(opened.Error());
  const HostOpenedFile& file = opened.Value();
  if (file.type != HostFileType::Regular) return HostHead{file.type, 0, file.identity};
  HostResult<std::size_t> read = ReadFileHead(file, head);
  if (!read.Ok()) return HostFailure(read.Error());
  return HostHead{HostFileType::Regular, read.Value(), file.identity};
}

HostResult<std::size_t> ReadFileHead(const HostOpenedFile& file, std::span<unsigned char> head) {
  std::fill(head.begin(), head.end(), 0);
  // A file known to be shorter than the head ends where fstat says: no read is spent on its end.
  const std::size_t wanted =
      file.size < head.size() ? static_cast<std::size_t>(file.size) : head.size();
  std::size_t filled = 0;
  while (filled < wanted) {
    const HostResult<std::size_t> n =
        sys::Read(file.file.Get(), head.subspan(filled, wanted - filled));
    if (n.Ok() && n.Value() == 0) break;
    if (n.Ok()) {
      filled += n.Value();
    } else if (n.Error() != EINTR) {
      return HostFailure(n.Error());
    }
  }
  return filled;
}

}  // namespace kirvo
