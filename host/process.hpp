// Ending the process.
#pragma once

#include <string_view>

namespace kirvo {

// Ends the process at once with `status`, without unwinding or flushing anything.
[[noreturn]] void EndProcess(int status);

enum class ErrorLineStart { Here, OnANewLine };

// `kirvo: `, the message and a line end on standard error: Linux messages, never DOS output.
// OnANewLine first ends a line that standard output left open on the same terminal.
void WriteErrorLine(std::string_view message, ErrorLineStart start = ErrorLineStart::Here);

// A line on standard error as it is, with a line end: one that goes on from the line before.
void WriteErrorContinuation(std::string_view line);

// `kirvo: `, the message, `: ` and the host's text for `error_number` on standard error, then
// the process ends with `status`: for a run that lost its output. It takes no memory, so it
// also serves a run that has run out of it.
[[noreturn]] void EndProcessWithError(std::string_view message, int error_number, int status);

}  // namespace kirvo
