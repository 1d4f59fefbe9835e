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
  // `/`, without glued switches, with the blanks that belong to it; only for finding
  // directories and files by their host names. Its size is the file spec's in the tail.
  std::string spec_spelling;
  // The same as the user typed it, `/` kept: for naming the file spec on standard error.
  std::string typed_spec;
  TailRequest request = TailRequest::Run;
  // One entry per argument, and the one whose word starts the tail read as DOS reads it (the
  // file spec, or a switch that DOS refuses); none when the tail is blank. `--` gives an empty
  // word.
  std::vector<TailWord> words;
  std::optional<std::size_t> spec_argument;
  // The `--` that ends the options: after it no argument is an option, whatever it starts with.
  std::optional<std::size_t> options_end;
  // The words that the file spec's own argument holds after the blank that ends the file spec.
  std::vector<TailWord> spec_rest;
  // The file spec's argument starts with `-` and comes before any `--`: an option that kirvo
  // does not take there.
  bool spec_is_option = false;
};

// `--help`, and `-h` or `-?` alone, become `/?`; `--version` or `-V` alone asks for the
// version; the first `--` ends the options and gives no word. Switch words stay as they are,
// and in a path every `/` becomes `\` except for switches glued to its end. In the file spec's
// argument a blank belongs to the file spec where DOS could not have had one: in its directory
// part, and in a name that, as typed, names an existing host path; elsewhere it ends the file
// spec as under DOS, and each blank-separated piece after it is a word of its own.
CommandTail CommandTailFromArguments(const std::vector<std::string_view>& arguments);

// The same for main's argv, without the program name.
CommandTail CommandTailFromArguments(int argc, const char* const argv[]);

// An argument that a Linux command line reads as an option: `-` and something after it (a lone
// `-` is no option). Both listings read options by this one rule.
bool IsOptionArgument(std::string_view argument);

// One argument as a DOS word.
std::string DosWordFromArgument(std::string_view argument);

}  // namespace kirvo
