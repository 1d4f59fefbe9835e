#include "host/file_descriptor.hpp"

#include <unistd.h>

#include <cerrno>

namespace kirvo {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

HostResult<HostDone> FileDescriptor::Close() {
  if (fd_ < 0) return HostDone{};
  const int result = ::close(fd_);
  fd_ = -1;
  // Linux has closed the descriptor even when interrupted; there is nothing to retry.
  if (result != 0 && errno != EINTR) return HostFailure(errno);
  return HostDone{};
}

}  // namespace kirvo
