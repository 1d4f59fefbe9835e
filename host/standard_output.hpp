// Writing to standard output, whatever kind of file the parent handed over.
#pragma once

#include <span>
#include <string_view>

#include "host/file_descriptor.hpp"
#include "host/result.hpp"

namespace kirvo {

// A descriptor that output goes to, owned from construction on and closed at the end.
class OutputDescriptor {
 public:
  // Descriptor 1 as the parent handed it over.
  static OutputDescriptor StandardOutput();

  // A descriptor that is not open (the parent closed it) is never used: its number may be
  // taken by a file the run opens later. Writing to it fails with EBADF, closing does nothing.
  explicit OutputDescriptor(int fd);

  // Writes all of `bytes`, through partial writes, interrupted calls and a non-blocking file
  // that is full for a while, or says why not. A reader that has gone is an error like any
  // other (EPIPE): where SIGPIPE has its default action, the process never sees it.
  HostResult<HostDone> Write(std::string_view bytes);
  // Closes the descriptor and says what went wrong: some file systems only report a failed
  // write here. Later writes fail with EBADF.
  HostResult<HostDone> Close();

 private:
  FileDescriptor fd_;
};

// Writes all of `pieces` to `fd`, in one write where the file takes them at once (so that a
// line is not torn apart by other writers of the same file), through partial writes,
// interrupted calls and a non-blocking file that is full for a while, as OutputDescriptor
// writes; it takes no memory, for the report of a run that ran out of it. At most 8 pieces.
HostResult<HostDone> WriteWhole(int fd, std::span<const std::string_view> pieces);

}  // namespace kirvo
