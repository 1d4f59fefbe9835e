// host/file_descriptor.hpp over the memory host: its descriptors never reach the kernel.
#include "fuzz/fuzz_check.hpp"
#include "fuzz/memory_host/memory_host.hpp"
#include "host/file_descriptor.hpp"

namespace kirvo {

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) fuzz::Require(fuzz::TheMemoryHost().Close(fd_), "a descriptor closes once");
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) fuzz::Require(fuzz::TheMemoryHost().Close(fd_), "a descriptor closes once");
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

}  // namespace kirvo
