#include "host/standard_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace kirvo {
namespace {

// Errors and hang-ups are left for the next write to name.
HostResult<HostDone> WaitUntilWritable(int fd) {
  pollfd wanted{fd, POLLOUT, 0};
  while (::poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) return HostFailure(errno);
  }
  if ((wanted.revents & POLLNVAL) != 0) return HostFailure(EBADF);
  return HostDone{};
}

}  // namespace

OutputDescriptor OutputDescriptor::StandardOutput() {
  return OutputDescriptor(STDOUT_FILENO);
}

OutputDescriptor::OutputDescriptor(int fd) : fd_(::fcntl(fd, F_GETFD) == -1 ? -1 : fd) {}

HostResult<HostDone> OutputDescriptor::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!fd_.IsOpen()) return HostFailure(EBADF);
    ssize_t n = ::write(fd_.Get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return HostFailure(EIO);  // a device that takes nothing would hold the run forever
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking file the parent chose: wait until it takes bytes again.
      if (HostResult<HostDone> ready = WaitUntilWritable(fd_.Get()); !ready.Ok()) return ready;
    } else if (errno != EINTR) {
      return HostFailure(errno);
    }
  }
  return HostDone{};
}

HostResult<HostDone> OutputDescriptor::Close() {
  return fd_.Close();
}

HostResult<HostDone> WriteWhole(int fd, std::span<const std::string_view> pieces) {
  constexpr std::size_t kMostPieces = 8;
  if (pieces.size() > kMostPieces) return HostFailure(EINVAL);
  std::array<iovec, kMostPieces> left{};
  std::size_t first = 0;
  std::size_t count = 0;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    left[count++] = {const_cast<char*>(piece.data()), piece.size()};
  }
  while (first < count) {
    const ssize_t n = ::writev(fd, left.data() + first, static_cast<int>(count - first));
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking file that a slow reader drains: wait as standard output waits.
        if (HostResult<HostDone> ready = WaitUntilWritable(fd); !ready.Ok()) return ready;
      } else if (errno != EINTR) {
        return HostFailure(errno);
      }
      continue;
    }
    if (n == 0) return HostFailure(EIO);
    // Past what the file took: the pieces written whole, then the rest of the one it cut.
    auto written = static_cast<std::size_t>(n);
    while (first < count && written >= left[first].iov_len) written -= left[first++].iov_len;
    if (first < count) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + written;
      left[first].iov_len -= written;
    }
  }
  return HostDone{};
}

}  // namespace kirvo
