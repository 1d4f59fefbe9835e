// Ending the process.
#pragma once

#include <string_view>

namespace kirvo {

// As grep has them: a script can tell "found", "found nothing" and "could not do it" apart.
enum class ExitStatus {
  Success = 0,       // the run did what was asked and found something
  NothingFound = 1,  // the run went well and found nothing
  Failure = 2,       // the run could not do what was asked
};

[[noreturn]] void EndProcess(ExitStatus status);

enum class ErrorLineStart { Here, OnANewLine };

// `kirvo: `, the message and a line end on standard error: Linux messages, never DOS output.
// OnANewLine first ends a line that standard output left open on the same terminal.
void WriteErrorLine(std::string_view message, ErrorLineStart start = ErrorLineStart::Here);

// `kirvo: `, the message, `: ` and the host's text for `error_number` on standard error, then
// the process ends with `status`: for a run that lost its output. It takes no memory, so it
// also serves a run that has run out of it.
[[noreturn]] void EndProcessWithError(std::string_view message, int error_number, int status);

}  // namespace kirvo
