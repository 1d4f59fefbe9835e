#include "host/standard_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/process.hpp"

namespace kirvo {

bool OutputError::ReaderGone() const {
  return number == EPIPE;
}

std::string OutputError::Description() const {
  return std::strerror(number);
}

OutputDescriptor OutputDescriptor::StandardOutput() {
  return OutputDescriptor(STDOUT_FILENO);
}

OutputDescriptor& OutputDescriptor::operator=(OutputDescriptor&& other) noexcept {
  if (this != &other) {
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OutputError OutputDescriptor::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return {EIO};  // a device that takes nothing would hold the run forever
    } else if (errno != EINTR) {
      return {errno};
    }
  }
  return {};
}

void EndForLostOutput(OutputError error) {
  if (error.ReaderGone()) EndProcess(ExitStatus::Success);
  EndProcessWithError("cannot write standard output: " + error.Description());
}

}  // namespace kirvo
