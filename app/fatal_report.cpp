#include "app/fatal_report.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "dos/console.hpp"

namespace kirvo {
namespace {

// The run-time's standard message for a DOS error.
std::string_view MessageOf(DosError error) {
  switch (error) {
    case DosError::FileNotFound:
      return "File not found";
    case DosError::PathNotFound:
      return "Path not found";
    case DosError::AccessDenied:
      return "Permission denied";
    case DosError::DriveNotReady:
      return "Disk not ready";
    case DosError::GeneralFailure:
      return "Device I/O error";
    case DosError::DataError:
      return "Disk-media error";
    case DosError::NotEnoughMemory:
      return "Out of memory";
    default:
      return "Path/File access error";  // not a regular file, and every other error
  }
}

// Where in the program the failing call sits; one fixed place per operation.
std::string_view AddressOf(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open:
      return "1A2F:03C4";
    case FileOperation::Read:
      return "1A2F:0412";
    case FileOperation::Search:
      return "1A2F:0286";
    case FileOperation::Memory:
      break;
  }
  return "1A2F:0119";
}

// The module name as the run-time shows it, padded to 8 characters.
constexpr std::string_view kModule = " in module KIRVO    at address ";

// The report's message line on standard error, put together on the stack.
void RepeatOnStandardError(const FileFailure& failure) {
  std::array<char, 96> line{};
  std::size_t size = 0;
  for (std::string_view part : {MessageOf(failure.error), kModule, AddressOf(failure.operation)}) {
    const std::size_t taken = std::min(part.size(), line.size() - size);
    std::memcpy(line.data() + size, part.data(), taken);
    size += taken;
  }
  WriteDiagnostic(std::string_view(line.data(), size));
}

}  // namespace

ExitStatus WriteFatalReport(const FileFailure& failure, OutputWriter& out, KeyPrompt prompt,
                            const std::vector<std::string>& diagnostics, ReportRepeated repeated) {
  // In pieces: the report needs no memory, which may be what ran out.
  out.WriteLine();
  out.Write(MessageOf(failure.error));
  out.Write(kModule);
  out.WriteLine(AddressOf(failure.operation));
  // Before standard error has its say, where both streams meet.
  out.Flush();
  if (repeated == ReportRepeated::OnStandardError) RepeatOnStandardError(failure);
  for (const std::string& line : diagnostics) WriteDiagnostic(line);
  if (prompt == KeyPrompt::WhenInteractive && ConsoleIsInteractive()) {
    out.WriteLine("Hit any key to return to system");
    // The prompt must be on the screen before the wait.
    out.Flush();
    WaitForConsoleKey();
  }
  out.Flush();
  return ExitStatus::Failure;
}

}  // namespace kirvo
