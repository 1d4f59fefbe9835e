// What the host file system tells of a path or of a name in an open directory, the current
// directory, and local time. Host errors are errno values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/result.hpp"

namespace kirvo {

enum class HostFileType : std::uint8_t { Regular, Directory, Other };
// What a file of type Other is.
enum class HostSpecialFile : std::uint8_t { None, Fifo, CharacterDevice, BlockDevice, Socket };

struct HostFileStatus {
  HostFileType type = HostFileType::Other;
  HostSpecialFile special = HostSpecialFile::None;
  bool owner_writable = false;
  std::int64_t modified_seconds = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // To the nanosecond, as far as the file system keeps them.
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
};

// The status of what a path leads to, links followed.
HostResult<HostFileStatus> StatusOfPath(const std::string& path);
// The same for `name` (zero-terminated) inside the open directory `directory_fd`.
HostResult<HostFileStatus> StatusAt(int directory_fd, const char* name);
// The same for what an open descriptor (also one of just an inode) refers to.
HostResult<HostFileStatus> StatusOfOpenFile(int fd);

// What an entry of a directory is, and whether its name is a symbolic link; of a link, `type`
// is what it leads to.
struct HostEntryLook {
  HostFileType type = HostFileType::Other;
  bool link = false;
  HostSpecialFile special = HostSpecialFile::None;
};
HostResult<HostEntryLook> LookAt(int directory_fd, const char* name);

// The descriptor that stands for the current directory where an open directory is asked for.
int CurrentDirectoryDescriptor();

enum class HostPathKind { Missing, Directory, Other };

// What a path names, links followed; Missing also when it cannot be examined (no permission on
// the way, a loop, too long, a zero byte in it).
HostPathKind HostPathKindOf(std::string_view path);

inline bool HostPathExists(std::string_view path) {
  return HostPathKindOf(path) != HostPathKind::Missing;
}

HostResult<std::string> CurrentHostDirectory();

// The host's longest path, terminating zero included.
std::size_t HostPathLimit();

struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
// Nothing when the time lies outside what the host can break down.
std::optional<LocalTime> LocalTimeOf(std::int64_t seconds);

}  // namespace kirvo
