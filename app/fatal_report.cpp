#include "app/fatal_report.hpp"

#include <string_view>

#include "host/terminal.hpp"

namespace kirvo {
namespace {

std::string_view MessageOf(FileFault fault) {
  switch (fault) {
    case FileFault::FileNotFound:
      return "File not found";
    case FileFault::PathNotFound:
      return "Path not found";
    case FileFault::PermissionDenied:
      return "Permission denied";
    case FileFault::DiskNotReady:
      return "Disk not ready";
    case FileFault::DeviceIo:
      return "Device I/O error";
    case FileFault::DiskMedia:
      return "Disk-media error";
    case FileFault::OutOfMemory:
      return "Out of memory";
    case FileFault::AccessError:
      break;
  }
  return "Path/File access error";
}

// Where in the program the failing call sits; one fixed place per operation.
std::string_view AddressOf(FileOperation operation) {
  return operation == FileOperation::Open ? "1A2F:03C4" : "1A2F:0412";
}

// The module name as the run-time shows it, padded to 8 characters.
constexpr std::string_view kModule = " in module KIRVO    at address ";

}  // namespace

ExitStatus WriteFatalReport(const FileFailure& failure, OutputWriter& out, KeyPrompt prompt) {
  out.WriteLine();
  out.Write(MessageOf(FaultOf(failure)));
  out.Write(kModule);
  out.WriteLine(AddressOf(failure.operation));
  if (prompt == KeyPrompt::WhenInteractive && StandardInputIsTerminal() &&
      StandardOutputIsTerminal()) {
    out.WriteLine("Hit any key to return to system");
    // The prompt must be on the screen before the wait.
    out.Flush();
    WaitForKey();
  }
  out.Flush();
  return ExitStatus::Failure;
}

}  // namespace kirvo
