#include "app/run_driver.hpp"

#include "app/command_line.hpp"
#include "app/fatal_report.hpp"
#include "app/help_screen.hpp"
#include "app/hints.hpp"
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

ExitStatus RunSteps(const CommandTail& command_tail, OutputWriter& out) {
  if (command_tail.request == TailRequest::ShowVersion) {
    ShowVersion(out);
    return ExitStatus::Success;
  }
  // The file spec in the argument's own case, for finding directories by their host names; the
  // search does not take it yet and finds them from the uppercase spec.
  [[maybe_unused]] const std::string_view spec_spelling = command_tail.spec_spelling;

  RunState run = StartRun();
  if (RunEnd end = ParseCommandLine(run, out, command_tail.text)) return *end;
  WriteHints(IgnoredWordHints(command_tail), out);
  if (RunEnd end = ReadDirectory({run.FileSpec, run.FilePath, run.UsageLine}, out, run.MatchCount,
                                 run.FileList)) {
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
  if (auto failure = ReportDescriptions(
          {run.MatchCount, run.FileList, run.FilePath, run.HpMode, run.SuppressHeader}, out,
          macro_count)) {
    return WriteFatalReport(*failure, out);
  }
  return macro_count != 0 ? ExitStatus::Success : ExitStatus::NothingFound;
}

}  // namespace kirvo
