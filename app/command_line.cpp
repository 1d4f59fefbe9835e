#include "app/command_line.hpp"

#include "app/help_screen.hpp"
#include "search/run_end.hpp"
#include "text/text.hpp"

namespace kirvo {

std::string ReadCommandTail(std::string_view raw_tail) {
  std::size_t start = raw_tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::string_view rest = raw_tail.substr(start);
  rest = rest.substr(0, rest.find_first_of(std::string_view("\r\0", 2)));
  return UpperAscii(rest);
}

bool HasSwitch(std::string_view tail, std::string_view text) {
  return FindText(tail, text) != 0;
}

std::string DirectoryPrefix(std::string_view file_spec) {
  std::size_t last = file_spec.find_last_of("\\:");
  if (last == std::string_view::npos) return {};
  return std::string(file_spec.substr(0, last + 1));
}

RunEnd ParseCommandLine(RunState& run, OutputWriter& out, std::string_view raw_tail) {
  const std::string tail = ReadCommandTail(raw_tail);
  run.CommandLine = std::string(RemoveTrailingBlanks(tail));
  if (run.CommandLine.empty() || FindText(run.CommandLine, "/?") != 0) {
    out.ClearScreen();
    ShowHelp(run, out);
    return ExitStatus::Success;
  }
  if (run.CommandLine.front() == '/') {
    return EndWithUsage(out, "Invalid command", run.UsageLine, ExitStatus::Failure);
  }

  run.HpMode = HasSwitch(tail, "/H");
  run.SuppressHeader = HasSwitch(tail, "/S");
  std::size_t blank = FindText(run.CommandLine, " ");
  run.FileSpec = blank != 0 ? run.CommandLine.substr(0, blank - 1) : run.CommandLine;
  run.FilePath = DirectoryPrefix(run.FileSpec);
  return kRunGoesOn;
}

}  // namespace kirvo
