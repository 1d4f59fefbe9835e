// Ownership of one open host file descriptor.
#pragma once

#include "host/result.hpp"

namespace kirvo {

// Closes the descriptor it owns when it goes; moving hands the ownership on.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Closes it now and says what the close reported (some file systems report a failed write
  // only here); closing one that is not open does nothing.
  HostResult<HostDone> Close();

 private:
  int fd_;
};

}  // namespace kirvo
