#include "app/run_driver.hpp"

#include <new>
#include <optional>

#include "app/command_line.hpp"
#include "app/fatal_report.hpp"
#include "app/help_screen.hpp"
#include "app/hints.hpp"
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

ExitStatus RunInOrder(RunState& run, const CommandTail& command_tail, OutputWriter& out) {
  if (RunEnd end = ParseCommandLine(run, out, command_tail.text)) return *end;
  WriteHints(IgnoredWordHints(command_tail), out);
  std::optional<FileFailure> failure;
  if (RunEnd end = ReadDirectory({run.FileSpec, run.FilePath, run.UsageLine}, out, run.MatchCount,
                                 run.FileList, failure)) {
    if (failure) return WriteFatalReport(*failure, out);
    if (*end == ExitStatus::NothingFound) {
      if (auto hint = DirectorySpecHint(command_tail)) {
        // After the message on a terminal, where both streams meet.
        out.Flush();
        WriteHints({*hint}, out);
      }
    }
    return *end;
  }
  SplitNames(run.MatchCount, run.FileList);
  ShellSort(run.MatchCount, run.FileList);
  JoinNames(run.MatchCount, run.FileList);
  int macro_count = 0;
  if (auto failed = ReportDescriptions(
          {run.MatchCount, run.FileList, run.FilePath, run.HpMode, run.SuppressHeader}, out,
          macro_count)) {
    return WriteFatalReport(*failed, out);
  }
  return macro_count != 0 ? ExitStatus::Success : ExitStatus::NothingFound;
}

}  // namespace

ExitStatus RunSteps(const CommandTail& command_tail, OutputWriter& out) {
  if (command_tail.request == TailRequest::ShowVersion) {
    ShowVersion(out);
    return ExitStatus::Success;
  }
  DosSession dos;
  // Directories are found by the name the user typed before any other spelling.
  dos.GetDrive().SetTypedSpelling(command_tail.spec_spelling);
  try {
    RunState run = StartRun();
    return RunInOrder(run, command_tail, out);
  } catch (const std::bad_alloc&) {
    // Whatever step ran out of memory, the run-time ends it the same way.
    return WriteFatalReport({FileOperation::Memory, DosError::NotEnoughMemory}, out);
  }
}

}  // namespace kirvo
