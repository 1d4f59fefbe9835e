#include "app/run_driver.hpp"

#include <new>
#include <optional>

#include "app/command_line.hpp"
#include "app/fatal_report.hpp"
#include "dos/session.hpp"
#include "ordering/extension_order.hpp"
#include "report/description_report.hpp"
#include "search/read_directory.hpp"

namespace kirvo {

RunState StartRun() {
  RunState run;
  run.Foreground = 7;
  run.Background = 0;
  run.UsageLine = "KIRVO [drive:\\][path\\]filename.ext [/h] [/s]";
  return run;
}

namespace {

ExitStatus RunInOrder(RunState& run, std::string_view command_tail, OutputWriter& out) {
  if (RunEnd end = ParseCommandLine(run, out, command_tail)) return *end;
  std::optional<FileFailure> failure;
  if (RunEnd end = ReadDirectory({run.FileSpec, run.FilePath, run.UsageLine}, out, run.MatchCount,
                                 run.FileList, failure)) {
    return failure ? WriteFatalReport(*failure, out) : *end;
  }
  SplitNames(run.MatchCount, run.FileList);
  ShellSort(run.MatchCount, run.FileList);
  JoinNames(run.MatchCount, run.FileList);
  if (auto failed = ReportDescriptions(
          {run.MatchCount, run.FileList, run.FilePath, run.HpMode, run.SuppressHeader}, out)) {
    return WriteFatalReport(*failed, out);
  }
  return ExitStatus::Success;
}

}  // namespace

ExitStatus RunSteps(std::string_view command_tail, OutputWriter& out) {
  DosSession dos;
  try {
    RunState run = StartRun();
    return RunInOrder(run, command_tail, out);
  } catch (const std::bad_alloc&) {
    // Whatever step ran out of memory, the run-time ends it the same way.
    return WriteFatalReport({FileOperation::Memory, DosError::NotEnoughMemory}, out);
  }
}

}  // namespace kirvo
