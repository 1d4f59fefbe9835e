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

// An argument read as a path.
SplitWord PathWord(std::string_view argument) {
  SplitWord split;
  split.glued = GluedSwitchLength(argument);
  split.word = argument;
  std::replace(split.word.begin(), split.word.end() - static_cast<std::ptrdiff_t>(split.glued), '/',
               '\\');
  return split;
}

// A piece after a blank that DOS reads as switches: `/s`, `/h`, `/hs`, `/h/s`.
bool IsSwitchPiece(std::string_view piece) {
  return !piece.empty() && piece.front() == '/' && IsSwitchWord(piece);
}

SplitWord SplitWordFromArgument(std::string_view argument) {
  if (IsSwitchWord(argument)) return {std::string(argument)};
  SplitWord split = PathWord(argument);
  // After a blank DOS reads a word of its own: a switch there keeps its slash (`memo /?`).
  for (std::size_t blank = argument.find(' '); blank != std::string_view::npos;) {
    const std::size_t start = blank + 1;
    const std::size_t end = std::min(argument.find(' ', start), argument.size());
    if (IsSwitchPiece(argument.substr(start, end - start))) {
      std::copy(argument.begin() + static_cast<std::ptrdiff_t>(start),
                argument.begin() + static_cast<std::ptrdiff_t>(end),
                split.word.begin() + static_cast<std::ptrdiff_t>(start));
    }
    blank = end == argument.size() ? std::string_view::npos : end;
  }
  return split;
}

// How much of the file spec's argument `text` (no leading blank, no CR or zero byte, a blank in it)
// the file spec takes: the longest run of whole pieces, up to the first switch piece, whose
// blanks all come before its last separator or that names an existing host path; at least the
// first piece.
std::size_t SpecExtent(std::string_view text) {
  std::size_t extent = std::min(text.find(' '), text.size());
  for (std::size_t start = text.find_first_not_of(' ', extent); start != std::string_view::npos;
       start = text.find_first_not_of(' ', start)) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (IsSwitchPiece(text.substr(start, end - start))) break;
    const std::string_view candidate = text.substr(0, end);
    // A switch glued to the piece (`x.y/h`) holds no separator of the directory part.
    const std::string_view path =
        candidate.substr(0, candidate.size() - GluedSwitchLength(candidate));
    const std::size_t last_separator = path.find_last_of("/\\");
    const bool blanks_in_directory =
        last_separator != std::string_view::npos && candidate.rfind(' ') < last_separator;
    if (blanks_in_directory || HostPathExists(candidate)) extent = end;
    start = end;
  }
  return extent;
}

// The pieces of `text` between its blanks.
std::vector<std::string_view> PiecesOf(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = text.find_first_not_of(' '); start != std::string_view::npos;
       start = text.find_first_not_of(' ', start)) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

// The file spec's argument read again where it has a blank: its DOS word, the size of the file spec
// in it, and the pieces after the file spec, each a word of its own.
struct SpecAtBlanks {
  SplitWord word;
  std::size_t size = 0;
  std::vector<TailWord> rest;
};

// Nothing for an argument without a blank where DOS reads it (after `lead` leading blanks, up
// to a CR), or one past a CR at all, which keeps its plain reading, and for a switch word,
// which DOS reads blanks and all.
std::optional<SpecAtBlanks> ReadSpecAtBlanks(std::string_view argument, std::size_t lead) {
  const std::string_view text = argument.substr(std::min(lead, argument.size()));
  if (text.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos ||
      text.find(' ') == std::string_view::npos || IsSwitchPiece(argument)) {
    return std::nullopt;
  }
  const std::size_t extent = SpecExtent(text);
  // The file spec of a path argument stays a path, even when it is all a switch word would be.
  const std::string_view spec_part = argument.substr(0, lead + extent);
  SpecAtBlanks read;
  read.word = IsSwitchWord(argument) ? SplitWord{std::string(spec_part)} : PathWord(spec_part);
  read.size = extent - read.word.glued;
  for (std::string_view piece : PiecesOf(text.substr(extent))) {
    SplitWord split = SplitWordFromArgument(piece);
    read.word.word += " " + split.word;
    read.rest.push_back({std::string(piece), std::move(split.word)});
  }
  return read;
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

bool IsOptionArgument(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-';
}

std::string DosWordFromArgument(std::string_view argument) {
  if (argument == "--help") return "/?";
  return SplitWordFromArgument(argument).word;
}

namespace {

std::string Joined(const std::vector<SplitWord>& splits, std::vector<std::size_t>& word_starts) {
  std::string text;
  word_starts.clear();
  for (std::size_t i = 0; i < splits.size(); ++i) {
    if (i > 0) text.push_back(' ');
    word_starts.push_back(text.size());
    text += splits[i].word;
  }
  return text;
}

}  // namespace

CommandTail CommandTailFromArguments(const std::vector<std::string_view>& arguments) {
  CommandTail tail;
  if (IsOnly(arguments, "--version", "-V")) {
    tail.request = TailRequest::ShowVersion;
    return tail;
  }
  std::vector<SplitWord> splits;
  std::optional<std::size_t> options_end;  // the `--`
  if (IsOnly(arguments, "-h", "-?")) {
    splits.push_back({"/?"});
  } else {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (!options_end && arguments[i] == "--") {
        options_end = i;
        splits.push_back({});
      } else if (!options_end && arguments[i] == "--help") {
        splits.push_back({"/?"});
      } else {
        splits.push_back(SplitWordFromArgument(arguments[i]));
      }
    }
  }
  tail.options_end = options_end;
  std::vector<std::size_t> word_starts;
  tail.text = Joined(splits, word_starts);
  for (std::size_t i = 0; i < splits.size(); ++i) {
    tail.words.push_back({std::string(arguments[i]), splits[i].word});
  }

  const std::optional<FirstWord> first = FirstWordOf(tail.text);
  if (!first) return tail;
  const std::size_t index = static_cast<std::size_t>(
      std::upper_bound(word_starts.begin(), word_starts.end(), first->start) - word_starts.begin() -
      1);
  tail.spec_argument = index;
  tail.spec_is_option =
      (!options_end || index < *options_end) && IsOptionArgument(arguments[index]);
  const std::size_t lead = first->start - word_starts[index];
  const std::size_t word_end = word_starts[index] + splits[index].word.size();
  std::size_t spec_size = first->end - first->start;

  const std::string_view argument = arguments[index];
  // The argument and its word are the same bytes but for separators, unless it became `/?`.
  const bool aligned = splits[index].word.size() == argument.size();
  if (std::optional<SpecAtBlanks> read =
          aligned ? ReadSpecAtBlanks(argument, lead) : std::nullopt) {
    splits[index] = std::move(read->word);
    tail.words[index].word = splits[index].word;
    tail.spec_rest = std::move(read->rest);
    tail.text = Joined(splits, word_starts);
    spec_size = read->size;
  } else if (first->end == word_end) {
    spec_size -= splits[index].glued;
  }
  tail.spec_spelling = tail.text.substr(first->start, spec_size);
  tail.typed_spec = aligned ? std::string(argument.substr(lead, spec_size)) : tail.spec_spelling;
  return tail;
}

CommandTail CommandTailFromArguments(int argc, const char* const argv[]) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return CommandTailFromArguments(arguments);
}

}  // namespace kirvo
