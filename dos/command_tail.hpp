// The DOS command tail built from the arguments a Linux shell hands over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirvo {

// What the command line asks of the platform before the program sees it.
enum class TailRequest { Run, ShowVersion };

// One argument as the shell handed it over, and the DOS word it became.
struct TailWord {
  std::string argument;
  std::string word;
};

struct CommandTail {
  // The DOS tail: one word per argument, joined with single blanks.
  std::string text;
  // The file spec in the argument's own case (the tail is read in upper case), with `\` for
  // `/` and without glued switches; only for finding directories by their host names.
  std::string spec_spelling;
  TailRequest request = TailRequest::Run;
  // One entry per argument, and the one whose word starts the tail read as DOS reads it (the
  // file spec, or a switch that DOS refuses); none when the tail is blank.
  std::vector<TailWord> words;
  std::optional<std::size_t> spec_argument;
};

// `--help` anywhere, and `-h` or `-?` alone, become `/?`; `--version` or `-V` alone asks for
// the version. Switch words stay as they are, and in a path every `/` becomes `\` except for
// switches glued to its end.
CommandTail CommandTailFromArguments(const std::vector<std::string_view>& arguments);

// The same for main's argv, without the program name.
CommandTail CommandTailFromArguments(int argc, const char* const argv[]);

// One argument as a DOS word.
std::string DosWordFromArgument(std::string_view argument);

}  // namespace kirvo
