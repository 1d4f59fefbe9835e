#include "host/process.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kirvo {

void EndProcess(ExitStatus status) {
  std::_Exit(static_cast<int>(status));
}

void EndProcessWithError(std::string_view message) {
  std::string line = "kirvo: ";
  line.append(message);
  line.push_back('\n');
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(static_cast<int>(ExitStatus::Failure));
}

}  // namespace kirvo
