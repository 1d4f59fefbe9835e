#include "host/process.hpp"

#include <array>
#include <cstring>

#include "host/standard_output.hpp"
#include "host/system_calls.hpp"

namespace kirvo {
namespace {

// One write where it can be, so that the line is not torn apart by other writers of the same
// stream, and waited for where the stream is full; a standard error that fails has nobody to
// tell.
template <std::size_t N>
void WriteToStandardError(const std::array<std::string_view, N>& parts) {
  [[maybe_unused]] HostResult<HostDone> ignored = WriteWhole(STDERR_FILENO, parts);
}

}  // namespace

void EndProcess(int status) {
  sys::Exit(status);
}

void WriteErrorContinuation(std::string_view line) {
  WriteToStandardError(std::array<std::string_view, 2>{line, "\n"});
}

void WriteErrorLine(std::string_view message, ErrorLineStart start) {
  WriteToStandardError(std::array<std::string_view, 3>{
      start == ErrorLineStart::OnANewLine ? "\nkirvo: " : "kirvo: ", message, "\n"});
}

void EndProcessWithError(std::string_view message, int error_number, int status) {
  WriteToStandardError(
      std::array<std::string_view, 5>{"kirvo: ", message, ": ", std::strerror(error_number), "\n"});
  sys::Exit(status);
}

}  // namespace kirvo
