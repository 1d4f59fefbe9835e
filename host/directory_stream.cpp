#include "host/directory_stream.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "host/file_system.hpp"

namespace kirvo {
namespace {

// Large enough that a directory of 50,000 entries takes a dozen calls.
constexpr std::size_t kBufferSize = 128 * 1024;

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
HostResult<FileDescriptor> OpenPath(const std::string& path, OpenFor purpose) {
  const std::size_t limit = HostPathLimit();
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

}  // namespace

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
  if (!buffer_) buffer_.reset(new char[kBufferSize]);
  directory_ = std::move(directory);
  filled_ = next_ = 0;
}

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
      const ssize_t got = ::getdents64(directory_.Get(), buffer_.get(), kBufferSize);
      if (got < 0) return HostFailure(errno);
      if (got == 0) return std::optional<HostDirectoryEntry>();
      filled_ = static_cast<std::size_t>(got);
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
