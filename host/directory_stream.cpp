#include "host/directory_stream.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "host/file_system.hpp"
#include "host/system_calls.hpp"

namespace kirvo {
namespace {

// A directory of 50,000 entries takes some fifty calls: measured no slower than 128 KiB, and
// 96 KiB less memory.
constexpr std::size_t kBufferSize = 32 * 1024;

// Where getdents64 puts an entry's length, type and name (struct dirent64's layout).
constexpr std::size_t kLengthOffset = offsetof(struct dirent64, d_reclen);
constexpr std::size_t kTypeOffset = offsetof(struct dirent64, d_type);
constexpr std::size_t kNameOffset = offsetof(struct dirent64, d_name);

HostEntryType TypeOf(unsigned char d_type) {
  switch (d_type) {
    case DT_REG:
      return HostEntryType::Regular;
    case DT_DIR:
      return HostEntryType::Directory;
    case DT_LNK:
    case DT_UNKNOWN:
      return HostEntryType::Unknown;
    default:
      return HostEntryType::Other;  // pipes, sockets, devices
  }
}

// Opens `path` for `purpose`. The kernel takes at most PATH_MAX bytes in one call, so a longer
// path goes a stretch of whole components at a time, each looked up from the last by its inode
// alone (search permission on the way is enough); the result is what a single call would have
// opened.
HostResult<FileDescriptor> OpenPath(const std::string& given, OpenFor purpose) {
  const std::size_t limit = HostPathLimit();
  if (given.size() < limit)
    return OpenHostFile(CurrentDirectoryDescriptor(), given.c_str(), purpose);
  // Only directories are opened here: trailing slashes say nothing more, and would leave an
  // empty last name once the path is cut.
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  int base = CurrentDirectoryDescriptor();
  FileDescriptor held;
  std::size_t at = 0;
  while (path.size() - at >= limit) {
    const std::size_t cut = path.rfind('/', at + limit - 1);
    // No whole component within reach (only the root's own slash may start a stretch).
    if (cut == std::string::npos || cut < at || (cut == at && at != 0)) {
      return HostFailure(ENAMETOOLONG);
    }
    const std::string stretch = cut == 0 ? std::string("/") : path.substr(at, cut - at);
    HostResult<FileDescriptor> next = OpenHostFile(base, stretch.c_str(), OpenFor::Inode);
    if (!next.Ok()) return HostFailure(next.Error());
    held = std::move(next).Value();
    base = held.Get();
    at = cut + 1;
  }
  return OpenHostFile(base, path.c_str() + at, purpose);
}

// One stretch below `base`, by the kernel: nothing outside `base`, no link, no magic link.
HostResult<int> OpenStretchBeneath(int base, const char* stretch) {
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    HostResult<int> fd = sys::Openat2(base, stretch, how);
    if (fd.Ok() || fd.Error() != EINTR) return fd;
  }
}

bool IsLinkAt(int base, const std::string& name) {
  const HostResult<struct stat> status = sys::Fstatat(base, name.c_str(), AT_SYMLINK_NOFOLLOW);
  return status.Ok() && S_ISLNK(status.Value().st_mode);
}

// The same a name at a time, each opened without following a link.
HostResult<FileDescriptor> OpenNameByName(int anchor_fd, const std::string& relative) {
  FileDescriptor held;
  int base = anchor_fd;
  std::size_t at = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', at);
    const std::string name = relative.substr(at, slash == std::string::npos ? slash : slash - at);
    if (name.empty() || name == "." || name == "..") return HostFailure(EINVAL);
    const HostResult<int> fd =
        sys::Openat(base, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link is opened as itself under O_PATH and O_NOFOLLOW, which O_DIRECTORY refuses.
    if (!fd.Ok()) {
      return HostFailure(fd.Error() == ENOTDIR && IsLinkAt(base, name) ? ELOOP : fd.Error());
    }
    held = FileDescriptor(fd.Value());
    base = held.Get();
    if (slash == std::string::npos) return held;
    at = slash + 1;
  }
}

}  // namespace

HostResult<FileDescriptor> OpenDirectoryBeneath(int anchor_fd, const std::string& relative,
                                                HostBeneath route) {
  if (relative.empty()) return HostFailure(EINVAL);
  if (route == HostBeneath::NameByName) return OpenNameByName(anchor_fd, relative);
  const std::size_t limit = HostPathLimit();
  FileDescriptor held;
  int base = anchor_fd;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = relative.size();
    if (end - at >= limit) {
      end = relative.rfind('/', at + limit - 1);
      if (end == std::string::npos || end <= at) return HostFailure(ENAMETOOLONG);
    }
    const std::string stretch = relative.substr(at, end - at);
    const HostResult<int> fd =
        route == HostBeneath::FollowingLinks
            ? sys::Openat(base, stretch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
            : OpenStretchBeneath(base, stretch.c_str());
    if (!fd.Ok()) {
      // A kernel without openat2: the same route, a name at a time, from where it got to.
      if (fd.Error() == ENOSYS) {
        HostResult<FileDescriptor> rest = OpenNameByName(base, relative.substr(at));
        return rest;
      }
      return HostFailure(fd.Error());
    }
    held = FileDescriptor(fd.Value());
    base = held.Get();
    if (end == relative.size()) return held;
    at = end + 1;
  }
}

HostResult<FileDescriptor> OpenHostDirectory(const std::string& path) {
  return OpenPath(path, OpenFor::Directory);
}

HostResult<FileDescriptor> OpenDirectoryForLookup(const std::string& path) {
  return OpenPath(path, OpenFor::Inode);
}

HostResult<FileDescriptor> OpenDirectoryAt(int directory_fd, const char* name, HostLinks links) {
  return OpenHostFile(
      directory_fd, name,
      links == HostLinks::DoNotFollow ? OpenFor::DirectoryNotALink : OpenFor::Directory);
}

HostResult<HostDone> DirectoryStream::Open(const std::string& path) {
  HostResult<FileDescriptor> directory = OpenHostDirectory(path);
  if (!directory.Ok()) return HostFailure(directory.Error());
  Open(std::move(directory).Value());
  return HostDone{};
}

void DirectoryStream::Open(FileDescriptor directory) {
  // Allocated at the first open and reused after that; new char[] leaves it unzeroed, as the
  // kernel writes the bytes before they are read.
  if (!buffer_) buffer_.reset(new char[kBufferSize]);
  directory_ = std::move(directory);
  filled_ = next_ = 0;
}

// Entries already buffered but not yet returned are dropped, and Next reports the end until
// another directory is opened.
FileDescriptor DirectoryStream::TakeDescriptor() {
  filled_ = next_ = 0;
  return std::move(directory_);
}

int DirectoryStream::Descriptor() const {
  return directory_.Get();
}

HostResult<std::optional<HostDirectoryEntry>> DirectoryStream::Next() {
  if (!directory_.IsOpen()) return std::optional<HostDirectoryEntry>();
  for (;;) {
    if (next_ >= filled_) {
      const HostResult<std::size_t> got =
          sys::Getdents64(directory_.Get(), std::span<char>(buffer_.get(), kBufferSize));
      if (!got.Ok()) return HostFailure(got.Error());
      if (got.Value() == 0) return std::optional<HostDirectoryEntry>();
      filled_ = got.Value();
      next_ = 0;
    }
    const char* at = buffer_.get() + next_;
    unsigned short length = 0;
    std::memcpy(&length, at + kLengthOffset, sizeof length);
    next_ += length;
    const char* name = at + kNameOffset;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    return std::optional<HostDirectoryEntry>(HostDirectoryEntry{
        std::string_view(name), TypeOf(static_cast<unsigned char>(at[kTypeOffset]))});
  }
}

}  // namespace kirvo
