// host/process.hpp for the memory host: standard error is kept for the fuzz target to check,
// and nothing in a run may end the process.
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/memory_host/memory_host.hpp"
#include "host/process.hpp"

namespace kirvo {

void EndProcess(int) {
  fuzz::Require(false, "a run returns its status and never ends the process");
  std::abort();
}

void WriteErrorLine(std::string_view message, ErrorLineStart start) {
  std::string& standard_error = fuzz::TheMemoryHost().StandardError();
  standard_error += start == ErrorLineStart::OnANewLine ? "\nkirvo: " : "kirvo: ";
  standard_error.append(message);
  standard_error.push_back('\n');
}

void WriteErrorContinuation(std::string_view line) {
  std::string& standard_error = fuzz::TheMemoryHost().StandardError();
  standard_error.append(line);
  standard_error.push_back('\n');
}

void EndProcessWithError(std::string_view message, int, int) {
  WriteErrorLine(message);
  fuzz::Require(false, "a run returns its status and never ends the process");
  std::abort();
}

}  // namespace kirvo
