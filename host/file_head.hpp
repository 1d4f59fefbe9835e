// Opening a file for its first bytes without side effects, and reading them.
#pragma once

#include <cstdint>
#include <span>

#include "host/file_descriptor.hpp"
#include "host/file_system.hpp"
#include "host/result.hpp"

namespace kirvo {

// A file opened for reading, with what the opened file itself says it is.
struct HostOpenedFile {
  FileDescriptor file;
  HostFileType type = HostFileType::Other;
  std::uint64_t size = 0;
};

// Opens `name` (zero-terminated) inside the open directory `directory_fd` read-only, never
// creating it and without blocking (a name may have turned into a pipe since it was listed).
// The caller decides what to do with a file that is not regular.
HostResult<HostOpenedFile> OpenFileAt(int directory_fd, const char* name);

// Fills `head` with the first bytes of an opened regular file of `file.size` bytes, zero padded;
// the number of bytes read. A file whose size is 0 is not read at all: pseudo-files of /proc and
// /sys say 0, and reading some of them takes data away from others (kernel log).
HostResult<std::size_t> ReadFileHead(const HostOpenedFile& file, std::span<unsigned char> head);

}  // namespace kirvo
