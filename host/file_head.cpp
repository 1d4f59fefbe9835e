#include "host/file_head.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/file_descriptor.hpp"

namespace kirvo {
namespace {

HostHeadResult Failed(HostFileStep step, int error) {
  return {false, {step, error}};
}

}  // namespace

HostHeadResult ReadFileHeadAt(int directory_fd, const char* name, std::span<unsigned char> head) {
  std::fill(head.begin(), head.end(), 0);
  FileDescriptor file(::openat(directory_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.IsOpen()) return Failed(HostFileStep::Open, errno);

  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) return Failed(HostFileStep::Open, errno);
  if (!S_ISREG(status.st_mode)) return Failed(HostFileStep::Open, 0);
  if (status.st_size == 0) return {};

  // A file known to be shorter than the head ends where fstat says: no read is spent on its end.
  const std::size_t wanted = static_cast<std::uint64_t>(status.st_size) < head.size()
                                 ? static_cast<std::size_t>(status.st_size)
                                 : head.size();
  std::size_t filled = 0;
  while (filled < wanted) {
    const ssize_t n = ::read(file.Get(), head.data() + filled, wanted - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return Failed(HostFileStep::Read, errno);
    }
  }
  return {};
}

int OpenHostDirectory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

}  // namespace kirvo
