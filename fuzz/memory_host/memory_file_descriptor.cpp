// host/file_descriptor.hpp over the memory host: its descriptors never reach the kernel.
#include <cerrno>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/memory_host/memory_host.hpp"
#include "host/file_descriptor.hpp"

namespace kirvo {

// A negative fd_ means that nothing is held. Close on the host is true only for a number still
// open, so closing one twice fails the Require.
FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) fuzz::Require(fuzz::TheMemoryHost().Close(fd_), "a descriptor closes once");
}

// The descriptor held until now is closed before the other is taken over. Without the self test,
// moving an object to itself would close its descriptor and lose it.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) fuzz::Require(fuzz::TheMemoryHost().Close(fd_), "a descriptor closes once");
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Setting fd_ to -1 makes a second Close, and the destructor, do nothing. No host call is counted
// here, so no planned fault can make closing fail.
HostResult<HostDone> FileDescriptor::Close() {
  if (fd_ < 0) return HostDone{};
  fuzz::Require(fuzz::TheMemoryHost().Close(fd_), "a descriptor closes once");
  fd_ = -1;
  return HostDone{};
}

HostResult<FileDescriptor> OpenHostFile(int directory_fd, const char* name, OpenFor purpose) {
  using fuzz::NodeKind;
  fuzz::MemoryHost& host = fuzz::TheMemoryHost();
  const fuzz::MemoryHost::Open* directory = host.Descriptor(directory_fd);
  if (directory == nullptr) return HostFailure(EBADF);
  const std::size_t base = directory->node;
  if (const int error = host.Call(fuzz::HostCall::Openat, "OpenHostFile", base, name)) {
    return HostFailure(error);
  }
  // Only DirectoryNotALink asks for the last link not to be followed; the other purposes get the
  // node it leads to.
  const fuzz::Lookup found = host.Resolve(base, name, purpose != OpenFor::DirectoryNotALink);
  if (found.error != 0) return HostFailure(found.error);
  const NodeKind kind = host.At(found.node).kind;
  switch (purpose) {
    case OpenFor::Directory:
    case OpenFor::DirectoryNotALink:
      if (kind == NodeKind::Link) return HostFailure(ELOOP);
      if (kind != NodeKind::Directory) return HostFailure(ENOTDIR);
      if (!host.At(found.node).readable) return HostFailure(EACCES);
      break;
    // Looking at an inode reads nothing, so any kind of node will do, even an unreadable one.
    case OpenFor::Inode:
      break;
    case OpenFor::Reading:
    // Both ways of reading are alike here, as opening a Fifo in the model never waits for a
    // writer.
    case OpenFor::ReadingWithoutBlocking:
      if (kind == NodeKind::Socket) return HostFailure(ENXIO);
      if (!host.At(found.node).readable) return HostFailure(EACCES);
      break;
  }
  return FileDescriptor(host.OpenDescriptor(found.node));
}

}  // namespace kirvo
