#include "host/file_status.hpp"

#include <sys/stat.h>

#include <string>

namespace kirvo {

HostPathKind HostPathKindOf(std::string_view path) {
  // A zero byte would silently shorten the path to something else.
  if (path.empty() || path.find('\0') != std::string_view::npos) return HostPathKind::Missing;
  const std::string terminated(path);
  struct stat status {};
  if (::stat(terminated.c_str(), &status) != 0) return HostPathKind::Missing;
  return S_ISDIR(status.st_mode) ? HostPathKind::Directory : HostPathKind::Other;
}

}  // namespace kirvo
