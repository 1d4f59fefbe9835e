// Ending the process.
#pragma once

#include <optional>
#include <string_view>

namespace kirvo {

enum class ExitStatus { Success = 0, Failure = 1 };

// What a run step answers: nothing when the run goes on, or the status the run ends with.
using RunEnd = std::optional<ExitStatus>;
inline constexpr RunEnd kRunGoesOn = std::nullopt;

[[noreturn]] void EndProcess(ExitStatus status);

// One line on standard error, then status 1: for a run that lost its output.
[[noreturn]] void EndProcessWithError(std::string_view message);

}  // namespace kirvo
