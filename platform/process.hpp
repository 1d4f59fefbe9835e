// Ending the process.
#pragma once

#include <string_view>

namespace kirvo {

enum class ExitStatus { Success = 0, Failure = 1 };

[[noreturn]] void EndProcess(ExitStatus status);

// One line on standard error, then status 1: for a run that lost its output.
[[noreturn]] void EndProcessWithError(std::string_view message);

}  // namespace kirvo
