#include "host/process.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kirvo {

void EndProcess(int status) {
  std::_Exit(status);
}

void WriteErrorLine(std::string_view message, ErrorLineStart start) {
  std::string line = start == ErrorLineStart::OnANewLine ? "\nkirvo: " : "kirvo: ";
  line.append(message);
  line.push_back('\n');
  // One write, so that the line is not torn apart by other writers of the same stream; a
  // standard error that cannot take it has nobody to tell.
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

void EndProcessWithError(std::string_view message, int status) {
  WriteErrorLine(message);
  std::_Exit(status);
}

}  // namespace kirvo
