#include "app/fatal_report.hpp"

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

}  // namespace

ExitStatus WriteFatalReport(const FileFailure& failure, OutputWriter& out, KeyPrompt prompt) {
  out.WriteLine();
  out.Write(MessageOf(failure.error));
  out.Write(kModule);
  out.WriteLine(AddressOf(failure.operation));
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
