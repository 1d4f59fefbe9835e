#include "dos/command_tail.hpp"

#include <algorithm>

namespace kirvo {
namespace {

bool IsPathMark(char c) {
  return c == '/' || c == '.' || c == '*' || c == '?';
}
bool IsNameMark(char c) {
  return c == '.' || c == '*' || c == '?';
}

// `/c` repeated, one byte each: `/h`, `/h/s`, `/?`.
bool IsSwitchRun(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (text[i] != '/') return false;
  }
  return true;
}

bool IsSwitchWord(std::string_view argument) {
  if (argument.find('/') == std::string_view::npos) return true;
  if (IsSwitchRun(argument)) return true;
  return argument.front() == '/' && std::none_of(argument.begin() + 1, argument.end(), IsPathMark);
}

// Length of the glued switch tail of a path: the longest `/c`-run at its end whose preceding
// path segment looks like a file name (has `.`, `*` or `?`), so `macros/h` stays a path.
std::size_t GluedSwitchLength(std::string_view path) {
  std::size_t best = 0;
  for (std::size_t length = 2; length < path.size(); length += 2) {
    std::string_view tail = path.substr(path.size() - length);
    if (!IsSwitchRun(tail)) break;
    std::string_view before = path.substr(0, path.size() - length);
    std::size_t slash = before.rfind('/');
    std::string_view segment = slash == std::string_view::npos ? before : before.substr(slash + 1);
    if (std::any_of(segment.begin(), segment.end(), IsNameMark)) best = length;
  }
  return best;
}

}  // namespace

std::string DosWordFromArgument(std::string_view argument) {
  if (argument == "--help") return "/?";
  if (IsSwitchWord(argument)) return std::string(argument);
  std::size_t glued = GluedSwitchLength(argument);
  std::string word(argument.substr(0, argument.size() - glued));
  std::replace(word.begin(), word.end(), '/', '\\');
  word.append(argument.substr(argument.size() - glued));
  return word;
}

std::string CommandTailFromArguments(const std::vector<std::string_view>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail.push_back(' ');
    tail += DosWordFromArgument(arguments[i]);
  }
  return tail;
}

std::string CommandTailFromArguments(int argc, const char* const argv[]) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return CommandTailFromArguments(arguments);
}

}  // namespace kirvo
