#include "host/process.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace kirvo {
namespace {

// One write, so that the line is not torn apart by other writers of the same stream; a
// standard error that cannot take it has nobody to tell.
template <std::size_t N>
void WriteToStandardError(const std::array<std::string_view, N>& parts) {
  std::array<iovec, N> pieces{};
  for (std::size_t i = 0; i < N; ++i) {
    pieces[i].iov_base = const_cast<char*>(parts[i].data());
    pieces[i].iov_len = parts[i].size();
  }
  [[maybe_unused]] ssize_t ignored = ::writev(STDERR_FILENO, pieces.data(), N);
}

}  // namespace

void EndProcess(int status) {
  std::_Exit(status);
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
  std::_Exit(status);
}

}  // namespace kirvo
