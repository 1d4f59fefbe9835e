#include "app/run_driver.hpp"

#include "app/command_line.hpp"
#include "search/read_directory.hpp"

namespace kirvo {

RunState StartRun() {
  RunState run;
  run.Foreground = 7;
  run.Background = 0;
  run.UsageLine = "KIRVO [drive:\\][path\\]filename.ext [/h] [/s]";
  return run;
}

ExitStatus RunSteps(std::string_view command_tail, OutputWriter& out) {
  RunState run = StartRun();
  if (RunEnd end = ParseCommandLine(run, out, command_tail)) return *end;
  if (RunEnd end = ReadDirectory({run.FileSpec, run.FilePath, run.UsageLine}, out, run.MatchCount,
                                 run.FileList)) {
    return *end;
  }
  return ExitStatus::Success;
}

}  // namespace kirvo
