#include "dos/file_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "dos/drive.hpp"
#include "host/file_descriptor.hpp"

namespace kirvo {
namespace {

// Opens `name` relative to `directory` read-only without blocking (a name may have turned
// into a pipe or device since it was listed), requires a regular file, and reads the head.
std::optional<FileFailure> ReadHead(int directory, std::string_view name,
                                    std::span<unsigned char> head) {
  std::fill(head.begin(), head.end(), 0);
  const std::string path(name);
  FileDescriptor file(
      ::openat(directory, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return FileFailure{FileOperation::Open, errno};

  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) return FileFailure{FileOperation::Open, errno};
  if (!S_ISREG(status.st_mode)) return FileFailure{FileOperation::Open, 0};

  std::size_t filled = 0;
  while (filled < head.size()) {
    ssize_t n = ::read(file.Get(), head.data() + filled, head.size() - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return FileFailure{FileOperation::Read, errno};
    }
  }
  return std::nullopt;
}

}  // namespace

FileFault FaultOf(const FileFailure& failure) {
  switch (failure.host_error) {
    case ENOENT:
      return FileFault::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileFault::PathNotFound;
    case EACCES:
    case EPERM:
      return FileFault::PermissionDenied;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return FileFault::DiskNotReady;
    case EIO:
      return FileFault::DeviceIo;
    case EBADMSG:
    case EUCLEAN:
      return FileFault::DiskMedia;
    case ENOMEM:
      return FileFault::OutOfMemory;
    default:
      return FileFault::AccessError;
  }
}

std::optional<FileFailure> ReadListedFileHead(std::string_view dos_path,
                                              std::span<unsigned char> head) {
  LocatedFile located = LocateListedFile(dos_path);
  if (located.host_error != 0) return FileFailure{FileOperation::Open, located.host_error};
  return ReadHead(located.directory->Descriptor(), located.host_name, head);
}

std::optional<FileFailure> ReadHostFileHead(std::string_view host_path,
                                            std::span<unsigned char> head) {
  return ReadHead(AT_FDCWD, host_path, head);
}

}  // namespace kirvo
