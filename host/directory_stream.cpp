/*
 * Lists a directory by having getdents64 fill a buffer with many packed entry records, which Next
 * then decodes one at a time. Both ways of opening end in the same step, which takes over the
 * descriptor and marks the buffer as used up, so the first Next goes to the kernel. The names
 * handed out point into that buffer, and a later refill overwrites them.
 */
#include "host/directory_stream.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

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

}  // namespace

HostResult<FileDescriptor> OpenHostDirectory(const std::string& path) {
  return OpenHostFile(CurrentDirectoryDescriptor(), path.c_str(), OpenFor::Directory);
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
      const ssize_t got = ::getdents64(directory_.Get(), buffer_.get(), kBufferSize);
      if (got < 0) return HostFailure(errno);
      if (got == 0) return std::optional<HostDirectoryEntry>();
      filled_ = static_cast<std::size_t>(got);
      next_ = 0;
    }
    const char* at = buffer_.get() + next_;
    unsigned short length = 0;
    std::memcpy(&length, at + kLengthOffset, sizeof length);
    // Advanced before the dot check, so that a skipped entry is not decoded again. With 24-byte
    // records for "." and ".." first, next_ goes 0, 24, 48 and the third entry is returned.
    next_ += length;
    const char* name = at + kNameOffset;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    return std::optional<HostDirectoryEntry>(HostDirectoryEntry{
        std::string_view(name), TypeOf(static_cast<unsigned char>(at[kTypeOffset]))});
  }
}

}  // namespace kirvo
