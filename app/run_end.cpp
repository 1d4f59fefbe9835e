#include "app/run_end.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/fatal_report.hpp"
#include "app/hints.hpp"
#include "dos/console.hpp"
#include "text/quote.hpp"

namespace kirvo {
namespace {

using Diagnostics = std::vector<std::string>;

// What an ending adds on standard error once standard output has had its say.
struct EndingLines {
  Diagnostics messages;
  bool try_help = false;  // a usage error: the GNU line that says where help is
};

// A message line, then the usage line without a line end.
void WriteWithUsage(std::string_view message, const RunState& run, OutputWriter& out) {
  out.WriteLine(message);
  out.Write(run.UsageLine);
}

// A message that standard output shows in place of a listing is also one line on standard
// error when standard output is a file or a pipe, where nobody sees it; on a terminal once is
// enough.
void Repeat(std::string message, const OutputWriter& out, Diagnostics& lines) {
  if (!out.OnTerminal()) lines.push_back(std::move(message));
}

// The directory part of the file spec as the user typed it, for naming it on standard error.
std::string TypedDirectory(const RunState& run, const CommandTail& command_tail) {
  const std::string_view typed = command_tail.typed_spec.size() >= run.FilePath.size()
                                     ? command_tail.typed_spec
                                     : run.TypedSpec;
  const std::string_view directory = typed.substr(0, run.FilePath.size());
  return directory.empty() ? std::string(".") : std::string(directory);
}

// The host's reason, or the device error's when the host gave none.
std::string ReasonOf(const RunEnd& end) {
  if (end.failure.host_error != 0) return std::strerror(end.failure.host_error);
  if (const std::optional<std::uint8_t> code = CriticalCodeOf(end.failure.error)) {
    return "device error " + std::to_string(NumberOf(end.failure.error)) + " (critical code " +
           std::to_string(*code) + ")";
  }
  if (end.failure.error == DosError::InvalidAccess) return "not a regular file";
  return "DOS error " + std::to_string(NumberOf(end.failure.error));
}

// 2500 as 2,500.
std::string WithThousands(int number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The report names neither the file nor the host's reason: standard error does, on a terminal
// too.
Diagnostics FileDiagnostics(const RunEnd& end) {
  Diagnostics lines;
  try {
    lines.push_back(QuotedForDiagnostic(end.file_path) + ": " + ReasonOf(end));
  } catch (const std::bad_alloc&) {
    lines.clear();  // the report on standard output has to do
  }
  return lines;
}

// The row of each ending: what it writes to standard output, what standard error gets after
// that, and the exit status.
ExitStatus WriteEnding(const RunEnd& end, const RunState& run, const CommandTail& command_tail,
                       OutputWriter& out, EndingLines& ending_lines) {
  Diagnostics& lines = ending_lines.messages;
  switch (end.ending) {
    case RunEnding::HelpShown:
      if (std::optional<std::string> hint = HelpHint(command_tail, out)) lines.push_back(*hint);
      return ExitStatus::Success;
    case RunEnding::VersionShown:
      return ExitStatus::Success;
    case RunEnding::UnknownOption:
      lines.push_back(UnknownOptionHint(command_tail));
      ending_lines.try_help = true;
      return ExitStatus::Failure;
    case RunEnding::InvalidCommand:
      WriteWithUsage("Invalid command", run, out);
      Repeat("Invalid command", out, lines);
      lines.push_back(SwitchesFirstHint(command_tail));
      return ExitStatus::Failure;
    case RunEnding::FileNotFound:
      WriteWithUsage("File(s) not found", run, out);
      Repeat("File(s) not found", out, lines);
      if (end.directory_hint) lines.push_back(*end.directory_hint);
      return ExitStatus::NothingFound;
    case RunEnding::DirectoryNotFound:
      out.Write("Directory not found ");
      WriteWithUsage(run.FilePath, run, out);
      Repeat(run.FilePath.empty() ? std::string("Directory not found")
                                  : "Directory not found " + QuotedForDiagnostic(run.FilePath),
             out, lines);
      return ExitStatus::Failure;
    case RunEnding::TooManyFiles:
      out.Write("Too many files in directory");
      lines.push_back((out.OnTerminal() ? "" : "Too many files in directory: ") +
                      WithThousands(run.MatchCount) + " files match, at most " +
                      WithThousands(MaxFiles) + " can be listed");
      return ExitStatus::Failure;
    case RunEnding::NothingMatched:
      WriteWithUsage("Files not found", run, out);
      Repeat("Files not found", out, lines);
      if (end.directory_hint) lines.push_back(*end.directory_hint);
      return ExitStatus::NothingFound;
    case RunEnding::InvalidDrive:
      WriteWithUsage("Files not found", run, out);
      Repeat("Files not found", out, lines);
      lines.push_back("no drive " + QuotedForDiagnostic(run.FilePath.substr(0, 2)) +
                      "; C: is the only drive, its root is /");
      return ExitStatus::Failure;
    case RunEnding::DirectoryUnreadable:
      WriteWithUsage("Files not found", run, out);
      Repeat("Files not found", out, lines);
      lines.push_back("cannot read directory " +
                      QuotedForDiagnostic(TypedDirectory(run, command_tail)) + ": " +
                      ReasonOf(end));
      return ExitStatus::Failure;
    case RunEnding::FatalReport:
      // Its lines on standard error come before the wait for a key. A report of no file is
      // repeated as any message is, without memory: that may be what ran out.
      if (!end.file_path.empty()) {
        return WriteFatalReport(end.failure, out, KeyPrompt::WhenInteractive, FileDiagnostics(end));
      }
      return WriteFatalReport(
          end.failure, out, KeyPrompt::WhenInteractive, {},
          out.OnTerminal() ? ReportRepeated::No : ReportRepeated::OnStandardError);
    case RunEnding::NoMacros:
      Repeat("No macros found", out, lines);
      return ExitStatus::NothingFound;
    case RunEnding::MacrosListed:
      return ExitStatus::Success;
  }
  return ExitStatus::Failure;  // not reached: every ending has its row above
}

}  // namespace

ExitStatus EndRun(const RunEnd& end, const RunState& run, const CommandTail& command_tail,
                  OutputWriter& out) {
  EndingLines lines;
  const ExitStatus status = WriteEnding(end, run, command_tail, out, lines);
  // The shell's prompt starts on a line of its own; redirected, the bytes stay DOS's.
  if (out.OnTerminal() && out.Column() != 1) out.WriteLine();
  // Standard output first, where both streams meet.
  out.Flush();
  WriteHints(lines.messages, out);
  if (lines.try_help) WriteDiagnosticContinuation(kTryHelp);
  return status;
}

ExitStatus EndLinuxRun(const LinuxEnd& end) {
  switch (end.ending) {
    case LinuxEnding::HelpShown:
    case LinuxEnding::Listed:
      return ExitStatus::Success;
    case LinuxEnding::UsageError:
      WriteDiagnostic(end.what);
      WriteDiagnosticContinuation(kTryHelp);
      return ExitStatus::Failure;
    case LinuxEnding::CodePageUnavailable:
      WriteDiagnostic("code page " + end.what + ": " + std::strerror(end.host_error));
      return ExitStatus::Failure;
    case LinuxEnding::NothingFound:
      return ExitStatus::NothingFound;
    case LinuxEnding::Failed:
      return ExitStatus::Failure;
    case LinuxEnding::OutOfMemory:
      // As the walk says it, and without memory of its own.
      WriteDiagnostic(std::strerror(ENOMEM));
      return ExitStatus::Failure;
  }
  return ExitStatus::Failure;  // not reached: every ending has its row above
}

}  // namespace kirvo
