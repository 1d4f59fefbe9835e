// Reading the first bytes of a file without side effects.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kirvo {

enum class HostFileStep : std::uint8_t { Open, Read };

// What stopped the reading: the step and its errno value; error 0 with Open when the name leads
// to something other than a regular file.
struct HostFileFailure {
  HostFileStep step = HostFileStep::Open;
  int error = 0;
};

struct [[nodiscard]] HostHeadResult {
  bool ok = true;
  HostFileFailure failure;
};

// Opens `name` (zero-terminated) inside the open directory `directory_fd` read-only, never
// creating it and without blocking (a name may have turned into a pipe since it was listed),
// requires a regular file, and fills `head` with its first bytes, zero padded. A file whose
// size is 0 is not read at all: pseudo-files of /proc and /sys say 0, and reading some of them
// takes data away from others (kernel log).
HostHeadResult ReadFileHeadAt(int directory_fd, const char* name, std::span<unsigned char> head);

// Opens a directory for opening files inside it; the descriptor, or -errno.
int OpenHostDirectory(const std::string& path);

}  // namespace kirvo
