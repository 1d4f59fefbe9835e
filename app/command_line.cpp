#include "app/command_line.hpp"

#include "app/help_screen.hpp"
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

std::optional<RunEnding> ParseCommandLine(RunState& run, OutputWriter& out,
                                          const CommandTail& command_tail) {
  const std::string tail = ReadCommandTail(command_tail.text);
  run.CommandLine = std::string(RemoveTrailingBlanks(tail));
  if (run.CommandLine.empty() || FindText(run.CommandLine, "/?") != 0) {
    out.ClearScreen();
    ShowHelp(run, out);
    return RunEnding::HelpShown;
  }
  if (command_tail.spec_is_option) return RunEnding::UnknownOption;
  if (run.CommandLine.front() == '/') return RunEnding::InvalidCommand;

  run.HpMode = HasSwitch(tail, "/H");
  run.SuppressHeader = HasSwitch(tail, "/S");
  // The platform knows where the file spec ends: at the first blank as under DOS, but after a
  // blank of a host name and before switches glued to it. The user's own spelling serves only
  // where it is the same text but for case.
  const std::string_view spelling = command_tail.spec_spelling;
  if (!spelling.empty() &&
      EqualIgnoringAsciiCase(std::string_view(run.CommandLine).substr(0, spelling.size()),
                             spelling)) {
    run.FileSpec = run.CommandLine.substr(0, spelling.size());
    run.TypedSpec = spelling;
  } else {
    const std::size_t blank = FindText(run.CommandLine, " ");
    run.FileSpec = blank != 0 ? run.CommandLine.substr(0, blank - 1) : run.CommandLine;
    run.TypedSpec = run.FileSpec;
  }
  run.FilePath = DirectoryPrefix(run.FileSpec);
  return std::nullopt;
}

}  // namespace kirvo
