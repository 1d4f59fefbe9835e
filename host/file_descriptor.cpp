#include "host/file_descriptor.hpp"

#include <cerrno>

#include "host/system_calls.hpp"

namespace kirvo {
namespace {

int FlagsFor(OpenFor purpose) {
  constexpr int kEvery = O_NOCTTY | O_CLOEXEC;
  switch (purpose) {
    case OpenFor::Directory:
      return O_RDONLY | O_DIRECTORY | O_NONBLOCK | kEvery;
    case OpenFor::DirectoryNotALink:
      return O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOFOLLOW | kEvery;
    case OpenFor::Inode:
      return O_PATH | kEvery;
    case OpenFor::Reading:
      return O_RDONLY | kEvery;
    case OpenFor::ReadingWithoutBlocking:
      return O_RDONLY | O_NONBLOCK | kEvery;
  }
  return O_RDONLY | O_NONBLOCK | kEvery;
}

}  // namespace

HostResult<FileDescriptor> OpenHostFile(int directory_fd, const char* name, OpenFor purpose) {
  for (;;) {
    const HostResult<int> fd = sys::Openat(directory_fd, name, FlagsFor(purpose));
    if (fd.Ok()) return FileDescriptor(fd.Value());
    // A wait for a lease to break can be interrupted by a signal the process handles.
    if (fd.Error() != EINTR) return HostFailure(fd.Error());
  }
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) static_cast<void>(sys::Close(fd_));
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) static_cast<void>(sys::Close(fd_));
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

HostResult<HostDone> FileDescriptor::Close() {
  if (fd_ < 0) return HostDone{};
  const HostResult<HostDone> closed = sys::Close(fd_);
  fd_ = -1;
  // Linux has closed the descriptor even when interrupted; there is nothing to retry.
  if (!closed.Ok() && closed.Error() != EINTR) return HostFailure(closed.Error());
  return HostDone{};
}

}  // namespace kirvo
