// Opening a file and reading its head in one call, over the two steps of file_head.cpp; kept
// apart from them so that a host in place of file_head.cpp (the fuzzers' memory host) shares it.
#include "host/file_head.hpp"

#include <algorithm>

namespace kirvo {

HostResult<HostHead> ReadHeadAt(int directory_fd, const char* name, std::span<unsigned char> head) {
  std::fill(head.begin(), head.end(), 0);
  HostResult<HostOpenedFile> opened = OpenFileAt(directory_fd, name);
  if (!opened.Ok()) return HostFailure(opened.Error());
  const HostOpenedFile& file = opened.Value();
  if (file.type != HostFileType::Regular) return HostHead{file.type, 0, file.identity};
  HostResult<std::size_t> read = ReadFileHead(file, head);
  if (!read.Ok()) return HostFailure(read.Error());
  return HostHead{HostFileType::Regular, read.Value(), file.identity};
}

}  // namespace kirvo
