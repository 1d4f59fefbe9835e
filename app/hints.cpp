#include "app/hints.hpp"

#include <algorithm>
#include <string_view>

#include "dos/console.hpp"
#include "dos/drive.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

constexpr std::string_view kSwitches = "the switches are /h and /s, after the file spec";

bool IsLinuxSwitch(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-';
}

// A word after the file spec that the command line reads: it holds /H or /S (anywhere, as DOS
// finds switches in the tail).
bool IsUsedSwitch(std::string_view word) {
  const std::string upper = UpperAscii(word);
  return upper.find("/H") != std::string::npos || upper.find("/S") != std::string::npos;
}

bool IsBlank(std::string_view word) {
  return word.find_first_not_of(' ') == std::string_view::npos;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// Single quotes for the shell, a quote inside as '\''.
std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) joined.push_back(' ');
    joined += word;
  }
  return joined;
}

// The file spec as the shell's expansion would have started from: the file spec's directory, a `*`
// for the name and its extension (`macros/memo.wpm` gives `macros/*.wpm`).
std::string WildcardLike(std::string_view spec) {
  const std::size_t slash = spec.rfind('/');
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : spec.substr(0, slash + 1);
  const std::string_view name = spec.substr(directory.size());
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0 && dot + 1 < name.size();
  return std::string(directory) + "*." + std::string(has_extension ? name.substr(dot + 1) : "*");
}

std::string CountedWords(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " more " + std::string(count == 1 ? one : many) +
         " after the file spec " + (count == 1 ? "was" : "were") + " ignored";
}

}  // namespace

std::vector<std::string> IgnoredWordHints(const CommandTail& tail) {
  std::vector<std::string> hints;
  if (!tail.spec_argument) return hints;
  const std::string& spec = tail.words[*tail.spec_argument].argument;
  std::vector<std::string> names;
  std::vector<std::string> switches;
  for (std::size_t i = *tail.spec_argument + 1; i < tail.words.size(); ++i) {
    const TailWord& word = tail.words[i];
    if (IsBlank(word.word) || IsUsedSwitch(word.word)) continue;
    (IsLinuxSwitch(word.argument) ? switches : names).push_back(word.argument);
  }
  if (IsLinuxSwitch(spec)) {
    hints.push_back(spec + " was read as the file spec; " + std::string(kSwitches));
  }
  if (!names.empty()) {
    if (HasWildcard(spec) || IsLinuxSwitch(spec)) {
      hints.push_back(CountedWords(names.size(), "word", "words") + ": " + Joined(names));
    } else {
      // A name without wildcards followed by more names: most likely a wildcard that the
      // shell expanded, of which the file spec is only the first name.
      hints.push_back(CountedWords(names.size(), "name", "names") +
                      "; quote the file spec so that kirvo expands it: kirvo " +
                      ShellQuoted(WildcardLike(spec)));
    }
  }
  if (!switches.empty()) {
    hints.push_back(Joined(switches) + (switches.size() == 1 ? " was" : " were") + " ignored; " +
                    std::string(kSwitches));
  }
  return hints;
}

std::optional<std::string> DirectorySpecHint(const CommandTail& tail) {
  if (!tail.spec_argument) return std::nullopt;
  const std::string& spec = tail.words[*tail.spec_argument].argument;
  // A blank splits the file spec, so such a directory cannot be named this way.
  if (spec.find(' ') != std::string::npos) return std::nullopt;
  if (!IsHostDirectory(spec)) return std::nullopt;
  const std::string listing = spec + (spec.ends_with('/') ? "" : "/") + "*.wpm";
  return spec + " is a directory; to list its macros: kirvo " + ShellQuoted(listing);
}

std::optional<std::string> LinuxListingHint(const CommandTail& tail) {
  const bool linux_help = std::any_of(tail.words.begin(), tail.words.end(), [&](const TailWord& w) {
    return w.argument == "--help" ||
           (tail.words.size() == 1 && (w.argument == "-h" || w.argument == "-?"));
  });
  if (!linux_help) return std::nullopt;
  return "for real names, recursion and JSON: kirvo [--format=text|json] [-r] [--] PATH...; see "
         "man kirvo";
}

void WriteHints(const std::vector<std::string>& lines, const OutputWriter& out) {
  DiagnosticStart start = out.Column() != 1 && DiagnosticsShareTheConsole()
                              ? DiagnosticStart::OnANewLine
                              : DiagnosticStart::Here;
  for (const std::string& line : lines) {
    WriteDiagnostic(line, start);
    start = DiagnosticStart::Here;
  }
}

}  // namespace kirvo
