#include "host/standard_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/process.hpp"

namespace kirvo {
namespace {

// Errors and hang-ups are left for the next write to name.
OutputError WaitUntilWritable(int fd) {
  pollfd wanted{fd, POLLOUT, 0};
  while (::poll(&wanted, 1, -1) < 0) {
    if (errno != EINTR) return {errno};
  }
  if ((wanted.revents & POLLNVAL) != 0) return {EBADF};
  return {};
}

}  // namespace

bool OutputError::ReaderGone() const {
  return number == EPIPE;
}

std::string OutputError::Description() const {
  return std::strerror(number);
}

OutputDescriptor OutputDescriptor::StandardOutput() {
  return OutputDescriptor(STDOUT_FILENO);
}

OutputDescriptor::OutputDescriptor(int fd) : fd_(::fcntl(fd, F_GETFD) == -1 ? -1 : fd) {}

OutputDescriptor::~OutputDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

OutputDescriptor& OutputDescriptor::operator=(OutputDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OutputError OutputDescriptor::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (fd_ < 0) return {EBADF};
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return {EIO};  // a device that takes nothing would hold the run forever
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking file the parent chose: wait until it takes bytes again.
      if (OutputError error = WaitUntilWritable(fd_)) return error;
    } else if (errno != EINTR) {
      return {errno};
    }
  }
  return {};
}

OutputError OutputDescriptor::Close() {
  if (fd_ < 0) return {};
  int result = ::close(fd_);
  fd_ = -1;
  // Linux has closed the descriptor even when interrupted; there is nothing to retry.
  if (result != 0 && errno != EINTR) return {errno};
  return {};
}

void EndForLostOutput(OutputError error, LostOutputStatus status) {
  if (error.ReaderGone()) EndProcess(status.reader_gone);
  EndProcessWithError("cannot write standard output: " + error.Description(), status.write_failed);
}

}  // namespace kirvo
