// Writing to standard output, whatever kind of file the parent handed over.
#pragma once

#include <string>
#include <string_view>

namespace kirvo {

// A host error number from delivering output; 0 when everything went.
struct OutputError {
  int number = 0;

  explicit operator bool() const { return number != 0; }
  // The reader has gone (a closed pipe): nothing is wrong with the run itself.
  bool ReaderGone() const;
  std::string Description() const;
};

// A descriptor that output goes to, owned from construction on.
class OutputDescriptor {
 public:
  // Descriptor 1 as the parent handed it over.
  static OutputDescriptor StandardOutput();

  explicit OutputDescriptor(int fd) : fd_(fd) {}
  OutputDescriptor(OutputDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OutputDescriptor& operator=(OutputDescriptor&& other) noexcept;
  OutputDescriptor(const OutputDescriptor&) = delete;
  OutputDescriptor& operator=(const OutputDescriptor&) = delete;
  ~OutputDescriptor() = default;

  // Writes all of `bytes`, through partial writes, interrupted calls and a non-blocking file
  // that is full for a while, or says why not.
  OutputError Write(std::string_view bytes);

 private:
  int fd_;
};

// Ends the process for output that could not be delivered: quietly when the reader has gone,
// else with one line on standard error and the failure status.
[[noreturn]] void EndForLostOutput(OutputError error);

}  // namespace kirvo
