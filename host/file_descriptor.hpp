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

// What host/ opens a file for; the one home of the open flags. No open creates a file, makes a
// terminal the controlling one, or hands the descriptor on to a program the process starts.
enum class OpenFor {
  // A directory, to read and to look at and open names in; what is no directory is refused
  // before it is opened, so a pipe never blocks.
  Directory,
  // The same, but a name that is a symbolic link is refused (ELOOP), also one that took the
  // place of a directory since it was listed.
  DirectoryNotALink,
  // Only the inode the name leads to now (O_PATH): nothing is opened, neither a pipe nor a
  // device, and no lease is broken. Enough to look at it.
  Inode,
  // The data of a regular file, waiting for a lease on it to break as any reader does.
  Reading,
  // The data without blocking: a name may have turned into a pipe.
  ReadingWithoutBlocking,
};

// Opens `name` (zero-terminated) inside the open directory `directory_fd`, or a path when
// `directory_fd` is CurrentDirectoryDescriptor() (host/file_system.hpp); an interrupted open is
// tried again.
HostResult<FileDescriptor> OpenHostFile(int directory_fd, const char* name, OpenFor purpose);

}  // namespace kirvo
