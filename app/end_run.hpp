// The endings of a run that the program reports itself.
#pragma once

#include <string_view>

#include "text/output.hpp"
#include "host/process.hpp"

namespace kirvo {

// A message line, then the usage line without a line end; the run ends with status 0.
RunEnd EndWithUsage(OutputWriter& out, std::string_view message, std::string_view usage_line);

}  // namespace kirvo
