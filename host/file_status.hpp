// What a host path names, links followed.
#pragma once

#include <string_view>

namespace kirvo {

enum class HostPathKind { Missing, Directory, Other };

// Missing also when the path cannot be examined (no permission on the way, a loop, too long).
HostPathKind HostPathKindOf(std::string_view path);

inline bool HostPathExists(std::string_view path) {
  return HostPathKindOf(path) != HostPathKind::Missing;
}

}  // namespace kirvo
