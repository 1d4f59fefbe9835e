#include "host/file_system.hpp"

#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "host/directory_stream.hpp"
#include "host/system_calls.hpp"

namespace kirvo {
namespace {

// A time stamp in nanoseconds, for telling states of a file apart: outside the years 1677 to
// 2262 it wraps around (without the overflow that signed arithmetic would be) and still tells
// them apart.
std::int64_t Nanoseconds(const struct timespec& time) {
  const std::uint64_t wrapped = static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000u +
                                static_cast<std::uint64_t>(time.tv_nsec);
  return static_cast<std::int64_t>(wrapped);
}

HostFileStatus StatusOf(const struct stat& status) {
  HostFileStatus result;
  if (S_ISREG(status.st_mode)) {
    result.type = HostFileType::Regular;
  } else if (S_ISDIR(status.st_mode)) {
    result.type = HostFileType::Directory;
  } else if (S_ISFIFO(status.st_mode)) {
    result.special = HostSpecialFile::Fifo;
  } else if (S_ISCHR(status.st_mode)) {
    result.special = HostSpecialFile::CharacterDevice;
  } else if (S_ISBLK(status.st_mode)) {
    result.special = HostSpecialFile::BlockDevice;
  } else if (S_ISSOCK(status.st_mode)) {
    result.special = HostSpecialFile::Socket;
  }
  result.owner_writable = (status.st_mode & S_IWUSR) != 0;
  result.modified_seconds = status.st_mtim.tv_sec;
  result.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  result.device = status.st_dev;
  result.inode = status.st_ino;
  result.modified_ns = Nanoseconds(status.st_mtim);
  result.changed_ns = Nanoseconds(status.st_ctim);
  return result;
}

}  // namespace

HostResult<HostFileStatus> StatusOfPath(const std::string& path) {
  if (path.size() < HostPathLimit()) {
    const HostResult<struct stat> status = sys::Fstatat(AT_FDCWD, path.c_str(), 0);
    if (!status.Ok()) return HostFailure(status.Error());
    return StatusOf(status.Value());
  }
  // Too long for one call: the directory part opened a stretch at a time, the last name looked
  // at from there. Trailing slashes ask for a directory, as they do of one call.
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return HostFailure(ENAMETOOLONG);
  const HostResult<FileDescriptor> directory =
      OpenDirectoryForLookup(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (!directory.Ok()) return HostFailure(directory.Error());
  const std::string name = path.substr(slash + 1, end - slash - 1);
  HostResult<HostFileStatus> status = StatusAt(directory.Value().Get(), name.c_str());
  if (status.Ok() && end != path.size() && status.Value().type != HostFileType::Directory) {
    return HostFailure(ENOTDIR);
  }
  return status;
}

HostResult<HostFileStatus> StatusAt(int directory_fd, const char* name) {
  const HostResult<struct stat> status = sys::Fstatat(directory_fd, name, 0);
  if (!status.Ok()) return HostFailure(status.Error());
  return StatusOf(status.Value());
}

HostResult<HostFileStatus> StatusOfOpenFile(int fd) {
  const HostResult<struct stat> status = sys::Fstat(fd);
  if (!status.Ok()) return HostFailure(status.Error());
  return StatusOf(status.Value());
}

HostResult<HostEntryLook> LookAt(int directory_fd, const char* name) {
  const HostResult<struct stat> entry = sys::Fstatat(directory_fd, name, AT_SYMLINK_NOFOLLOW);
  if (!entry.Ok()) return HostFailure(entry.Error());
  if (!S_ISLNK(entry.Value().st_mode)) {
    const HostFileStatus status = StatusOf(entry.Value());
    return HostEntryLook{status.type, false, status.special};
  }
  const HostResult<struct stat> target = sys::Fstatat(directory_fd, name, 0);
  if (!target.Ok()) return HostFailure(target.Error());
  const HostFileStatus status = StatusOf(target.Value());
  return HostEntryLook{status.type, true, status.special};
}

HostPathKind HostPathKindOf(std::string_view path) {
  // A zero byte would silently shorten the path to something else.
  if (path.empty() || path.find('\0') != std::string_view::npos) return HostPathKind::Missing;
  const HostResult<HostFileStatus> found = StatusOfPath(std::string(path));
  if (!found.Ok()) return HostPathKind::Missing;
  return found.Value().type == HostFileType::Directory ? HostPathKind::Directory
                                                       : HostPathKind::Other;
}

int CurrentDirectoryDescriptor() {
  return AT_FDCWD;
}

HostResult<std::string> CurrentHostDirectory() {
  // The current directory may lie deeper than PATH_MAX; the C library finds its name then too,
  // given room for it.
  std::vector<char> buffer(HostPathLimit());
  for (;;) {
    const HostResult<HostDone> got = sys::Getcwd(buffer);
    if (got.Ok()) return std::string(buffer.data());
    if (got.Error() != ERANGE) return HostFailure(got.Error());
    buffer.resize(buffer.size() * 2);
  }
}

std::size_t HostPathLimit() {
  return PATH_MAX;
}

std::optional<LocalTime> LocalTimeOf(std::int64_t seconds) {
  const HostResult<std::tm> broken_down = sys::Localtime(seconds);
  if (!broken_down.Ok()) return std::nullopt;
  const std::tm& local = broken_down.Value();
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace kirvo
