// Opening a file for its first bytes without side effects, and reading them.
#pragma once

#include <cstdint>
#include <span>

#include "host/file_descriptor.hpp"
#include "host/file_system.hpp"
#include "host/result.hpp"

namespace kirvo {

// Which file, and in which state: equal identities mean the same inode, not written to or
// changed in any other way in between (as far as the host's time stamps tell).
struct HostFileIdentity {
  HostFileType type = HostFileType::Other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::int64_t modified_seconds = 0;  // since the epoch, for showing it

  bool operator==(const HostFileIdentity&) const = default;
};

// A file opened for reading, with what the opened file itself says it is.
struct HostOpenedFile {
  FileDescriptor file;
  HostFileType type = HostFileType::Other;
  std::uint64_t size = 0;
  HostFileIdentity identity;
};

// A thread's way back from an inode descriptor to its file: its own open /proc/thread-self/fd,
// checked once to be the kernel's, through which a descriptor of the thread's table is opened
// again as the very inode it holds (nothing left to check after). Not open where /proc is not
// there or not the kernel's. Made and used on one thread.
class HostReopenRoute {
 public:
  HostReopenRoute() = default;
  static HostReopenRoute ForThisThread();
  bool IsOpen() const { return table_.IsOpen(); }
  int Get() const { return table_.Get(); }

 private:
  explicit HostReopenRoute(FileDescriptor table) : table_(std::move(table)) {}
  FileDescriptor table_;
};

// Opens `name` (zero-terminated) inside the open directory `directory_fd` read-only, never
// creating it. The inode the name leads to is looked at first and only a regular file of
// non-zero size is opened for reading, that same inode (a pipe or a device that took the name
// since it was listed is never opened); that open waits for a lease on the file to break, as
// any reader does. Where /proc is not there to reopen the inode, the name is opened without
// blocking instead. The caller decides what to do with a file that is not regular: `file`
// then holds the inode only, which cannot be read. A file of a pseudo file system (/proc,
// /sys, debugfs and their kin) says size 0, whatever its status says, and is not opened for
// reading either.
HostResult<HostOpenedFile> OpenFileAt(int directory_fd, const char* name);
// The same, the inode reopened through the calling thread's route where it is open.
HostResult<HostOpenedFile> OpenFileAt(int directory_fd, const char* name,
                                      const HostReopenRoute& route);

// The identity of what `name` (zero-terminated) inside `directory_fd` leads to now, links
// followed, without opening it.
HostResult<HostFileIdentity> FileIdentityAt(int directory_fd, const char* name);

// Fills `head` with the first bytes of an opened regular file of `file.size` bytes, zero padded;
// the number of bytes read. A file whose size is 0 is not read at all: pseudo-files of /proc and
// /sys say 0, and reading some of them takes data away from others (kernel log).
HostResult<std::size_t> ReadFileHead(const HostOpenedFile& file, std::span<unsigned char> head);

// What reading a file's head found: what the opened file is, and how many bytes were read
// (none but of a regular file).
struct HostHead {
  HostFileType type = HostFileType::Other;
  std::size_t filled = 0;
  HostFileIdentity identity;  // of the opened file
};

// Opens `name` in `directory_fd` as OpenFileAt does and reads its head as ReadFileHead does; a
// file that is not regular once open is closed unread. The caller opens only names that were
// regular files when it looked (so that no pipe or device is opened), and `head` is zero
// filled whatever happens. The inode is reopened through the calling thread's route where it is
// open.
HostResult<HostHead> ReadHeadAt(int directory_fd, const char* name, std::span<unsigned char> head,
                                const HostReopenRoute& route);

}  // namespace kirvo
