#include "app/run_driver.hpp"

#include <new>
#include <optional>

#include "app/command_line.hpp"
#include "app/help_screen.hpp"
#include "app/hints.hpp"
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

}  // namespace kirvo
