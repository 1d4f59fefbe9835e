#include "host/directory_stream.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kirvo {
namespace {

DIR* AsDir(void* stream) {
  return static_cast<DIR*>(stream);
}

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

DirectoryStream::~DirectoryStream() {
  if (stream_ != nullptr) ::closedir(AsDir(stream_));
}

DirectoryStream::DirectoryStream(DirectoryStream&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)) {}

DirectoryStream& DirectoryStream::operator=(DirectoryStream&& other) noexcept {
  if (this != &other) {
    if (stream_ != nullptr) ::closedir(AsDir(stream_));
    stream_ = std::exchange(other.stream_, nullptr);
  }
  return *this;
}

int DirectoryStream::Open(const std::string& path) {
  // O_DIRECTORY refuses anything else before it is opened, so a pipe never blocks here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  if (stream_ != nullptr) ::closedir(AsDir(stream_));
  stream_ = stream;
  return 0;
}

int DirectoryStream::Descriptor() const {
  return stream_ != nullptr ? ::dirfd(AsDir(stream_)) : -1;
}

bool DirectoryStream::Next(HostDirectoryEntry& entry, int& error) {
  error = 0;
  if (stream_ == nullptr) return false;
  for (;;) {
    errno = 0;
    const dirent* found = ::readdir(AsDir(stream_));
    if (found == nullptr) {
      error = errno;
      return false;
    }
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    entry = {name, TypeOf(found->d_type)};
    return true;
  }
}

}  // namespace kirvo
