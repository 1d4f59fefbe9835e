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

// One line on standard error, then `status`: for a run that lost its output.
[[noreturn]] void EndProcessWithError(std::string_view message, int status);

}  // namespace kirvo
