#include "host/standard_output.hpp"

#include <array>
#include <cerrno>

#include "host/system_calls.hpp"

namespace kirvo {
namespace {

// Errors and hang-ups are left for the next write to name.
HostResult<HostDone> WaitUntilWritable(int fd) {
  pollfd wanted{fd, POLLOUT, 0};
  for (HostResult<int> ready = sys::Poll(wanted); !ready.Ok(); ready = sys::Poll(wanted)) {
    if (ready.Error() != EINTR) return HostFailure(ready.Error());
  }
  if ((wanted.revents & POLLNVAL) != 0) return HostFailure(EBADF);
  return HostDone{};
}

}  // namespace

OutputDescriptor OutputDescriptor::StandardOutput() {
  return OutputDescriptor(STDOUT_FILENO);
}

OutputDescriptor::OutputDescriptor(int fd) : fd_(sys::Fcntl(fd, F_GETFD).Ok() ? fd : -1) {}

HostResult<HostDone> OutputDescriptor::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!fd_.IsOpen()) return HostFailure(EBADF);
    const HostResult<std::size_t> n = sys::Write(fd_.Get(), bytes.substr(done));
    if (n.Ok() && n.Value() > 0) {
      done += n.Value();
    } else if (n.Ok()) {
      return HostFailure(EIO);  // a device that takes nothing would hold the run forever
    } else if (n.Error() == EAGAIN || n.Error() == EWOULDBLOCK) {
      // A non-blocking file the parent chose: wait until it takes bytes again.
      if (HostResult<HostDone> ready = WaitUntilWritable(fd_.Get()); !ready.Ok()) return ready;
    } else if (n.Error() != EINTR) {
      return HostFailure(n.Error());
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
    const HostResult<std::size_t> n =
        sys::Writev(fd, std::span<const iovec>(left.data() + first, count - first));
    if (!n.Ok()) {
      if (n.Error() == EAGAIN || n.Error() == EWOULDBLOCK) {
        // A non-blocking file that a slow reader drains: wait as standard output waits.
        if (HostResult<HostDone> ready = WaitUntilWritable(fd); !ready.Ok()) return ready;
      } else if (n.Error() != EINTR) {
        return HostFailure(n.Error());
      }
      continue;
    }
    if (n.Value() == 0) return HostFailure(EIO);
    // Past what the file took: the pieces written whole, then the rest of the one it cut.
    std::size_t written = n.Value();
    while (first < count && written >= left[first].iov_len) written -= left[first++].iov_len;
    if (first < count) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + written;
      left[first].iov_len -= written;
    }
  }
  return HostDone{};
}

}  // namespace kirvo
