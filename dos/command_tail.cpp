#include "dos/command_tail.hpp"

#include <algorithm>

#include "host/file_system.hpp"

namespace kirvo {
namespace {

bool IsPathMark(char c) {
  return c == '/' || c == '.' || c == '*' || c == '?';
}
bool IsNameMark(char c) {
  return c == '.' || c == '*' || c == '?';
}
// Only the program's own switches can be glued to a path: any other letter after a slash is
// far more likely a file or directory name (`d.x/a`).
bool IsOwnSwitchLetter(char c) {
  return c == 'h' || c == 'H' || c == 's' || c == 'S' || c == '?';
}

// `/c` repeated, one byte each: `/h`, `/h/s`, `/?`.
bool IsSwitchRun(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (text[i] != '/') return false;
  }
  return true;
}

bool IsOwnSwitchRun(std::string_view text) {
  if (!IsSwitchRun(text)) return false;
  for (std::size_t i = 1; i < text.size(); i += 2) {
    if (!IsOwnSwitchLetter(text[i])) return false;
  }
  return true;
}

bool IsSwitchWord(std::string_view argument) {
  if (argument.find('/') == std::string_view::npos) return true;
  if (IsSwitchRun(argument)) return true;
  return argument.front() == '/' && std::none_of(argument.begin() + 1, argument.end(), IsPathMark);
}

// Length of the glued switch tail of a path: the longest run of the program's switches at its
// end whose preceding path segment looks like a file name (has `.`, `*` or `?`), so `macros/h`
// stays a path; none when the whole argument names something on the host.
std::size_t GluedSwitchLength(std::string_view path) {
  std::size_t best = 0;
  for (std::size_t length = 2; length < path.size(); length += 2) {
    std::string_view tail = path.substr(path.size() - length);
    if (!IsOwnSwitchRun(tail)) break;
    std::string_view before = path.substr(0, path.size() - length);
    std::size_t slash = before.rfind('/');
    std::string_view segment = slash == std::string_view::npos ? before : before.substr(slash + 1);
    if (std::any_of(segment.begin(), segment.end(), IsNameMark)) best = length;
  }
  if (best != 0 && HostPathExists(path)) return 0;
  return best;
}

// A DOS word and how many bytes at its end are glued switches.
struct SplitWord {
  std::string word;
  std::size_t glued = 0;
};

SplitWord SplitWordFromArgument(std::string_view argument) {
  if (argument == "--help") return {"/?"};
  if (IsSwitchWord(argument)) return {std::string(argument)};
  SplitWord split;
  split.glued = GluedSwitchLength(argument);
  split.word = argument;
  std::replace(split.word.begin(), split.word.end() - static_cast<std::ptrdiff_t>(split.glued), '/',
               '\\');
  return split;
}

bool IsOnly(const std::vector<std::string_view>& arguments, std::string_view a,
            std::string_view b) {
  return arguments.size() == 1 && (arguments[0] == a || arguments[0] == b);
}

// The word that DOS reads first: after leading blanks, up to a blank, a CR or a zero byte.
struct FirstWord {
  std::size_t start;
  std::size_t end;
};

std::optional<FirstWord> FirstWordOf(std::string_view tail) {
  const std::size_t start = tail.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end =
      std::min(tail.find_first_of(std::string_view(" \r\0", 3), start), tail.size());
  if (end == start) return std::nullopt;  // a CR or zero byte ends the tail before any word
  return FirstWord{start, end};
}

}  // namespace

std::string DosWordFromArgument(std::string_view argument) {
  return SplitWordFromArgument(argument).word;
}

CommandTail CommandTailFromArguments(const std::vector<std::string_view>& arguments) {
  CommandTail tail;
  if (IsOnly(arguments, "--version", "-V")) {
    tail.request = TailRequest::ShowVersion;
    return tail;
  }
  std::vector<SplitWord> splits;
  if (IsOnly(arguments, "-h", "-?")) {
    splits.push_back({"/?"});
  } else {
    for (std::string_view argument : arguments) splits.push_back(SplitWordFromArgument(argument));
  }
  std::vector<std::size_t> word_starts;
  for (std::size_t i = 0; i < splits.size(); ++i) {
    if (i > 0) tail.text.push_back(' ');
    word_starts.push_back(tail.text.size());
    tail.text += splits[i].word;
    tail.words.push_back({std::string(arguments[i]), splits[i].word});
  }

  const std::optional<FirstWord> first = FirstWordOf(tail.text);
  if (!first) return tail;
  const std::size_t index = static_cast<std::size_t>(
      std::upper_bound(word_starts.begin(), word_starts.end(), first->start) - word_starts.begin() -
      1);
  tail.spec_argument = index;
  std::size_t end = first->end;
  const std::size_t word_end = word_starts[index] + splits[index].word.size();
  if (end == word_end) end -= splits[index].glued;
  tail.spec_spelling = tail.text.substr(first->start, end - first->start);
  return tail;
}

CommandTail CommandTailFromArguments(int argc, const char* const argv[]) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return CommandTailFromArguments(arguments);
}

}  // namespace kirvo
