// The options of the Linux listing: which of them select it, and what they ask for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_walk.hpp"

namespace kirvo {

enum class LinuxRequest {
  None,        // no option of the Linux listing: the DOS tool reads the arguments
  Listing,     // the Linux listing of `listing`
  Help,        // `--help` among them
  Version,     // `--version` among them
  UsageError,  // an option it does not know, or a format it does not have
};

struct LinuxCommandLine {
  LinuxRequest request = LinuxRequest::None;
  ArchiveRequest listing;
  std::string error;  // UsageError: what is wrong, for standard error
};

// `--format=FORMAT` (or `--format FORMAT`), `--json` or `-r`/`--recursive` before any `--`
// select the Linux listing; then options may come before or after the paths, `--` ends them,
// and the last format given counts.
LinuxCommandLine ReadLinuxOptions(const std::vector<std::string_view>& arguments);

// The Linux listing's usage, for standard error.
std::string LinuxUsage();

}  // namespace kirvo
