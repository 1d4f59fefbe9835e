#include "app/run_end.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "app/fatal_report.hpp"
#include "app/hints.hpp"
#include "text/quote.hpp"

namespace kirvo {
namespace {

// A message line, then the usage line without a line end.
void WriteWithUsage(std::string_view message, const RunState& run, OutputWriter& out) {
  out.WriteLine(message);
  out.Write(run.UsageLine);
}

// The directory part of the file spec as the user typed it, for naming it on standard error.
std::string TypedDirectory(const RunState& run, const CommandTail& command_tail) {
  std::string_view typed = run.TypedSpec;
  if (command_tail.spec_argument) {
    const std::string& argument = command_tail.words[*command_tail.spec_argument].argument;
    if (argument.size() >= run.FilePath.size()) typed = argument;
  }
  const std::string_view directory = typed.substr(0, run.FilePath.size());
  return directory.empty() ? std::string(".") : std::string(directory);
}

// The host's reason, or the device error's when the host gave none.
std::string ReasonOf(const RunEnd& end) {
  if (end.host_error != 0) return std::strerror(end.host_error);
  if (const std::optional<std::uint8_t> code = CriticalCodeOf(end.failure.error)) {
    return "device error " + std::to_string(NumberOf(end.failure.error)) + " (critical code " +
           std::to_string(*code) + ")";
  }
  return "DOS error " + std::to_string(NumberOf(end.failure.error));
}

// A spec that names a directory gets the command that lists it.
void WriteDirectoryHint(const CommandTail& command_tail, OutputWriter& out) {
  if (std::optional<std::string> hint = DirectorySpecHint(command_tail)) {
    // After the message on a terminal, where both streams meet.
    out.Flush();
    WriteHints({*hint}, out);
  }
}

}  // namespace

ExitStatus EndRun(const RunEnd& end, const RunState& run, const CommandTail& command_tail,
                  OutputWriter& out) {
  switch (end.ending) {
    case RunEnding::HelpShown:
      if (auto hint = LinuxListingHint(command_tail)) {
        out.Flush();
        WriteHints({*hint}, out);
      }
      return ExitStatus::Success;
    case RunEnding::VersionShown:
      return ExitStatus::Success;
    case RunEnding::InvalidCommand:
      WriteWithUsage("Invalid command", run, out);
      return ExitStatus::Failure;
    case RunEnding::FileNotFound:
      WriteWithUsage("File(s) not found", run, out);
      WriteDirectoryHint(command_tail, out);
      return ExitStatus::NothingFound;
    case RunEnding::DirectoryNotFound:
      out.Write("Directory not found ");
      WriteWithUsage(run.FilePath, run, out);
      return ExitStatus::Failure;
    case RunEnding::TooManyFiles:
      out.Write("Too many files in directory");
      return ExitStatus::Failure;
    case RunEnding::NothingMatched:
      WriteWithUsage("Files not found", run, out);
      WriteDirectoryHint(command_tail, out);
      return ExitStatus::NothingFound;
    case RunEnding::InvalidDrive:
      WriteWithUsage("Files not found", run, out);
      out.Flush();
      WriteHints({"no drive " + QuotedForDiagnostic(run.FilePath.substr(0, 2)) +
                  "; C: is the only drive, its root is /"},
                 out);
      return ExitStatus::Failure;
    case RunEnding::DirectoryUnreadable:
      WriteWithUsage("Files not found", run, out);
      out.Flush();
      WriteHints({"cannot read directory " +
                  QuotedForDiagnostic(TypedDirectory(run, command_tail)) + ": " + ReasonOf(end)},
                 out);
      return ExitStatus::Failure;
    case RunEnding::FatalReport:
      return WriteFatalReport(end.failure, out);
    case RunEnding::NoMacros:
      return ExitStatus::NothingFound;
    case RunEnding::MacrosListed:
      return ExitStatus::Success;
  }
  return ExitStatus::Failure;  // not reached: every ending has its row above
}

}  // namespace kirvo
