// What a path names, over the stat calls of file_system.cpp; kept apart from them so that a
// host in place of file_system.cpp (the fuzzers' memory host) shares it.
#include "host/file_system.hpp"

#include <string>

namespace kirvo {

HostPathKind HostPathKindOf(std::string_view path) {
  // A zero byte would silently shorten the path to something else.
  if (path.empty() || path.find('\0') != std::string_view::npos) return HostPathKind::Missing;
  const HostResult<HostFileStatus> found = StatusOfPath(std::string(path));
  if (!found.Ok()) return HostPathKind::Missing;
  return found.Value().type == HostFileType::Directory ? HostPathKind::Directory
                                                       : HostPathKind::Other;
}

}  // namespace kirvo
