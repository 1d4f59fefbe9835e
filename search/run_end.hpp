// The endings of a run that the program reports itself with a message and the usage line.
// Here, below app/, so that the command line and the search end a run the same way.
#pragma once

#include <optional>
#include <string_view>

#include "host/process.hpp"
#include "text/output.hpp"

namespace kirvo {

// What a run step answers: nothing when the run goes on, or the status the run ends with.
using RunEnd = std::optional<ExitStatus>;
inline constexpr RunEnd kRunGoesOn = std::nullopt;

// A message line, then the usage line without a line end; the run ends with `status`.
RunEnd EndWithUsage(OutputWriter& out, std::string_view message, std::string_view usage_line,
                    ExitStatus status);

}  // namespace kirvo
