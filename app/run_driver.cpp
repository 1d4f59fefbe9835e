#include "app/run_driver.hpp"

#include <new>
#include <optional>

#include "app/command_line.hpp"
#include "app/help_screen.hpp"
#include "app/hints.hpp"
#include "app/linux_options.hpp"
#include "archive/archive_walk.hpp"
#include "dos/console.hpp"
#include "dos/session.hpp"
#include "ordering/extension_order.hpp"
#include "report/description_report.hpp"
#include "report/macro_head.hpp"
#include "search/read_directory.hpp"

namespace kirvo {

RunState StartRun() {
  RunState run;
  run.Foreground = 7;
  run.Background = 0;
  run.UsageLine = "KIRVO [drive:\\][path\\]filename.ext [/h] [/s]";
  run.FileList.resize(MaxFiles);
  return run;
}

namespace {

// The run's ending for a search that found nothing to list.
RunEnd EndingOf(const DirectoryResult& result) {
  switch (result.outcome) {
    case SearchOutcome::Listed:
      return {RunEnding::MacrosListed};  // not an ending: the caller goes on
    case SearchOutcome::FileNotFound:
      return {RunEnding::FileNotFound};
    case SearchOutcome::PathNotFound:
      return {RunEnding::DirectoryNotFound};
    case SearchOutcome::TooManyFiles:
      return {RunEnding::TooManyFiles};
    case SearchOutcome::NothingFound:
      return {RunEnding::NothingMatched};
    case SearchOutcome::InvalidDrive:
      return {RunEnding::InvalidDrive};
    case SearchOutcome::Unreadable:
      return {
          RunEnding::DirectoryUnreadable, {FileOperation::Search, result.error}, result.host_error};
    case SearchOutcome::HostExhausted:
      return {RunEnding::FatalReport, {FileOperation::Search, result.error}, result.host_error};
  }
  return {RunEnding::FatalReport, {FileOperation::Search, result.error}};
}

RunEnd RunInOrder(RunState& run, DosSession& dos, const CommandTail& command_tail,
                  OutputWriter& out) {
  if (std::optional<RunEnding> end = ParseCommandLine(run, out, command_tail)) return *end;
  WriteHints(IgnoredWordHints(command_tail), out);
  const DirectoryResult found =
      ReadDirectory({run.FileSpec, run.TypedSpec}, dos, run.MatchCount, run.FileList);
  if (found.outcome != SearchOutcome::Listed) return EndingOf(found);
  SplitNames(run.MatchCount, run.FileList);
  ShellSort(run.MatchCount, run.FileList);
  JoinNames(run.MatchCount, run.FileList);
  int macro_count = 0;
  if (std::optional<FileFailure> failed = ReportDescriptions(
          {run.MatchCount, run.FileList, run.HpMode, run.SuppressHeader}, dos, out, macro_count)) {
    return RunEnd(RunEnding::FatalReport, *failed);
  }
  return {macro_count != 0 ? RunEnding::MacrosListed : RunEnding::NoMacros};
}

}  // namespace

ExitStatus RunSteps(const CommandTail& command_tail, OutputWriter& out) {
  try {
    RunState run = StartRun();
    if (command_tail.request == TailRequest::ShowVersion) {
      ShowVersion(out);
      return EndRun({RunEnding::VersionShown}, run, command_tail, out);
    }
    DosSession dos;
    // The heads of a listing that can be listed at all, read while its directory is read.
    dos.GetDrive().ReadHeadsAhead(MaxFiles, HeadSize);
    return EndRun(RunInOrder(run, dos, command_tail, out), run, command_tail, out);
  } catch (const std::bad_alloc&) {
    // Whatever step ran out of memory, the run-time ends it the same way.
    // A run state that holds nothing, so that reporting needs no memory.
    return EndRun({RunEnding::FatalReport, {FileOperation::Memory, DosError::NotEnoughMemory}},
                  RunState{}, command_tail, out);
  }
}

namespace {

// Where the output goes when it cannot be delivered: as every run of the program.
constexpr LostOutputStatus kLostOutput = {static_cast<int>(ExitStatus::Success),
                                          static_cast<int>(ExitStatus::Failure)};

// The DOS tool on standard output as the parent handed it over.
ExitStatus RunDosTool(const CommandTail& command_tail) {
  StandardOutput standard_output(StandardOutputKind(), kLostOutput);
  OutputWriter out(standard_output);
  const ExitStatus status = RunSteps(command_tail, out);
  standard_output.Close();
  return status;
}

ExitStatus StatusOf(ArchiveOutcome outcome) {
  switch (outcome) {
    case ArchiveOutcome::Listed:
      return ExitStatus::Success;
    case ArchiveOutcome::NothingFound:
      return ExitStatus::NothingFound;
    case ArchiveOutcome::Failed:
      return ExitStatus::Failure;
  }
  return ExitStatus::Failure;  // not reached: every outcome has its case above
}

}  // namespace

ExitStatus RunProgram(int argc, const char* const argv[]) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const LinuxCommandLine linux_command = ReadLinuxOptions(arguments);
  switch (linux_command.request) {
    case LinuxRequest::None:
      // Holds the tail and the file spec's own spelling (`command_tail.spec_spelling`).
      return RunDosTool(CommandTailFromArguments(arguments));
    case LinuxRequest::Help:
      return RunDosTool(CommandTailFromArguments({"--help"}));
    case LinuxRequest::Version:
      return RunDosTool(CommandTailFromArguments({"--version"}));
    case LinuxRequest::UsageError: {
      StandardOutput standard_output(ConsoleKind::Redirected, kLostOutput);
      OutputWriter out(standard_output);
      WriteHints({linux_command.error, LinuxUsage()}, out);
      return ExitStatus::Failure;
    }
    case LinuxRequest::Listing: {
      // UTF-8 text or JSON with Linux line ends: the bytes go out as they are, also to a
      // terminal.
      StandardOutput standard_output(ConsoleKind::Redirected, kLostOutput);
      const ArchiveOutcome outcome = ListArchive(linux_command.listing, standard_output);
      standard_output.Close();
      return StatusOf(outcome);
    }
  }
  return ExitStatus::Failure;  // not reached: every request has its case above
}

}  // namespace kirvo
