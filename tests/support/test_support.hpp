// Helpers shared by the tests: scratch directories, fixture files, running the built program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kirvo::test {

// A fresh directory under the system's temporary folder, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes `bytes` to the relative path, making parent directories.
  std::filesystem::path AddFile(std::string_view relative, std::string_view bytes = {}) const;
  std::filesystem::path AddDirectory(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// A 128-byte WordPerfect macro head with this description: signature, file type 1, the
// description zero-terminated at offset 36 and the document area right after it.
std::string MacroFile(std::string_view description);

// The bytes of a file under the project's test data folder.
std::string TestData(std::string_view relative);
std::string ReadFileBytes(const std::filesystem::path& path);

struct ProgramResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + signal
};

enum class Console { Redirected, PseudoTerminal };

struct ProgramRun {
  std::vector<std::string> arguments;  // after the program name
  std::filesystem::path directory;     // working directory; empty: the test's own
  Console console = Console::Redirected;
  std::string keys;                      // typed on the pseudo-terminal once the program waits
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  std::string program = KIRVO_BINARY;
};

// Runs the program and collects what it wrote. With a pseudo-terminal, standard input and
// output are both its slave side, and `out` holds what the terminal received.
ProgramResult RunProgram(const ProgramRun& run);

// Shorthand: the built program with these arguments in this directory, output redirected.
ProgramResult RunKirvo(const std::filesystem::path& directory, std::vector<std::string> arguments);

// Makes bytes readable in failure messages: CR as \r, LF as \n, others outside 32..126 as \xHH.
std::string Visible(std::string_view bytes);

}  // namespace kirvo::test
