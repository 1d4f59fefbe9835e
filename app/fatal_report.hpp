// The run-time's fatal report: a listed file that could not be opened or read, a search or an
// allocation the host failed.
#pragma once

#include <string>
#include <vector>

#include "app/exit_status.hpp"
#include "dos/errors.hpp"
#include "text/output.hpp"

namespace kirvo {

enum class KeyPrompt { Never, WhenInteractive };

// Whether the report's message line is also a line on standard error.
enum class ReportRepeated { No, OnStandardError };

// Writes the report (line end, message, module and address, line end), then each diagnostic as
// a line on standard error (or the report's own line, when repeated there), then, on an
// interactive console, asks for a key and waits for it: what went wrong is on the screen before
// the wait. Returns the exit status the run ends with. KeyPrompt::Never is for callers whose
// standard input must not be read. Takes no memory beyond the diagnostics given: it also
// reports memory that ran out.
ExitStatus WriteFatalReport(const FileFailure& failure, OutputWriter& out,
                            KeyPrompt prompt = KeyPrompt::WhenInteractive,
                            const std::vector<std::string>& diagnostics = {},
                            ReportRepeated repeated = ReportRepeated::No);

}  // namespace kirvo
