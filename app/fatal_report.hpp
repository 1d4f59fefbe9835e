// The run-time's fatal report: a listed file that could not be opened or read, a search or an
// allocation the host failed.
#pragma once

#include "app/exit_status.hpp"
#include "dos/errors.hpp"
#include "text/output.hpp"

namespace kirvo {

enum class KeyPrompt { Never, WhenInteractive };

// Writes the report (line end, message, module and address, line end), then, on an interactive
// console, asks for a key and waits for it. Returns the exit status the run ends with.
// KeyPrompt::Never is for callers whose standard input must not be read.
ExitStatus WriteFatalReport(const FileFailure& failure, OutputWriter& out,
                            KeyPrompt prompt = KeyPrompt::WhenInteractive);

}  // namespace kirvo
