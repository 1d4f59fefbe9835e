// Reading a host directory: one pass over its entries through an open directory stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/file_descriptor.hpp"
#include "host/result.hpp"

namespace kirvo {

// What the directory listing itself says of an entry; Unknown (links, file systems that do
// not tell) needs a look at the entry.
enum class HostEntryType : std::uint8_t { Regular, Directory, Unknown, Other };

struct HostDirectoryEntry {
  std::string_view name;  // zero-terminated in the stream's buffer, valid until the next entry
  HostEntryType type = HostEntryType::Other;
};

// Owns an open directory and the buffer its entries are read into; move-only. Opening never
// blocks on what is not a directory.
class DirectoryStream {
 public:
  DirectoryStream() = default;

  HostResult<HostDone> Open(const std::string& path);
  // Reads the entries of a directory opened elsewhere; the stream owns it until TakeDescriptor.
  void Open(FileDescriptor directory);
  // Hands the directory back, for looking at and opening its entries after they are read; the
  // stream keeps its buffer for the next directory.
  FileDescriptor TakeDescriptor();
  // The stream's own descriptor, for looking at its entries by name.
  int Descriptor() const;

  // The next entry other than "." and ".."; nothing at the end.
  HostResult<std::optional<HostDirectoryEntry>> Next();

 private:
  FileDescriptor directory_;
  // Entries as the kernel hands them over, many per call.
  std::unique_ptr<char[]> buffer_;
  std::size_t filled_ = 0;
  std::size_t next_ = 0;
};

// Opens a directory for looking at and opening the files inside it; never blocks on what is
// not a directory. A relative path starts at the current directory. A path longer than the
// host's limit for one call is opened a stretch at a time, each from the one before.
HostResult<FileDescriptor> OpenHostDirectory(const std::string& path);

// Opens a directory only to look up names in it: no read permission is needed on it, search
// permission is enough, as for a directory on the way to another. Otherwise as
// OpenHostDirectory.
HostResult<FileDescriptor> OpenDirectoryForLookup(const std::string& path);

// Whether opening a name that is a symbolic link follows it.
enum class HostLinks { Follow, DoNotFollow };

// Opens `name` (zero-terminated) inside the open directory `directory_fd` as a directory, as
// OpenHostDirectory does. With DoNotFollow a symbolic link is refused (ELOOP), also one that
// took the place of a directory since it was listed.
HostResult<FileDescriptor> OpenDirectoryAt(int directory_fd, const char* name, HostLinks links);

// How OpenDirectoryBeneath resolves a path: by the kernel in one call per stretch (openat2),
// or a name at a time; the kernel's way falls back to the other where the kernel lacks it.
// FollowingLinks: links followed wherever they lead, for a caller that checks what it got.
enum class HostBeneath { Kernel, NameByName, FollowingLinks };

// Opens the directory `relative` (names joined by '/', none of them "." or "..") below the
// open directory `anchor_fd`, for opening names in: no symbolic link is followed anywhere on
// the way (ELOOP) and the lookup never leaves the anchor, but for FollowingLinks. A path longer
// than the host's limit for one call goes a stretch at a time.
HostResult<FileDescriptor> OpenDirectoryBeneath(int anchor_fd, const std::string& relative,
                                                HostBeneath route = HostBeneath::Kernel);

}  // namespace kirvo
