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

// A descriptor that output goes to, owned from construction on and closed at the end.
class OutputDescriptor {
 public:
  // Descriptor 1 as the parent handed it over.
  static OutputDescriptor StandardOutput();

  // A descriptor that is not open (the parent closed it) is never used: its number may be
  // taken by a file the run opens later. Writing to it fails with EBADF, closing does nothing.
  explicit OutputDescriptor(int fd);
  OutputDescriptor(OutputDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OutputDescriptor& operator=(OutputDescriptor&& other) noexcept;
  OutputDescriptor(const OutputDescriptor&) = delete;
  OutputDescriptor& operator=(const OutputDescriptor&) = delete;
  // Closes without a word; Close() is the checked way.
  ~OutputDescriptor();

  // Writes all of `bytes`, through partial writes, interrupted calls and a non-blocking file
  // that is full for a while, or says why not.
  OutputError Write(std::string_view bytes);
  // Closes the descriptor and says what went wrong: some file systems only report a failed
  // write here. Later writes fail with EBADF.
  OutputError Close();

 private:
  int fd_;
};

// The statuses a run ends with when its output cannot be delivered: the caller's decision.
struct LostOutputStatus {
  int reader_gone;   // the reading end of a pipe was closed: quietly
  int write_failed;  // any other failure: with one line on standard error
};

// Ends the process for output that could not be delivered.
[[noreturn]] void EndForLostOutput(OutputError error, LostOutputStatus status);

}  // namespace kirvo
