#include "app/hints.hpp"

#include <algorithm>
#include <string_view>

#include "app/usage_errors.hpp"
#include "dos/console.hpp"
#include "dos/names.hpp"
#include "text/quote.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

constexpr std::string_view kSwitches = "the switches are /s and /h, after the file spec";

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

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) joined.push_back(' ');
    joined += word;
  }
  return joined;
}

// The directory part of a file spec as typed: up to its last `/`, `\` or drive colon.
std::string_view DirectoryPartOf(std::string_view spec) {
  const std::size_t last = spec.find_last_of("/\\:");
  return last == std::string_view::npos ? std::string_view() : spec.substr(0, last + 1);
}

// The file spec as the shell's expansion would have started from: its directory in either
// separator, a `*` for the name, and the extension of the name part (`sub\memo.wpm` gives
// `sub\*.wpm`), so that it searches the same directory.
std::string WildcardLike(std::string_view spec) {
  const std::string_view directory = DirectoryPartOf(spec);
  const std::string_view name = spec.substr(directory.size());
  const std::size_t dot = name.find('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0 && dot + 1 < name.size();
  return std::string(directory) + "*." + std::string(has_extension ? name.substr(dot + 1) : "*");
}

std::string CountedWords(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " more " + std::string(count == 1 ? one : many) +
         " after the file spec " + (count == 1 ? "was" : "were") + " ignored";
}

std::string WasOrWere(const std::vector<std::string>& words) {
  return Joined(words) + (words.size() == 1 ? " was" : " were");
}

// A switch word as typed, in a suggested command: quoted only where the shell needs it.
std::string SwitchInCommand(std::string_view argument) {
  for (char c : argument) {
    const bool plain =
        c == '/' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) return QuotedForDiagnostic(argument);
  }
  return std::string(argument);
}

// The command that searches `spec`, as typed at a shell: quoted, and after `--` where it starts
// with `-`, so that it is not taken for an option.
std::string CommandFor(std::string_view spec) {
  return std::string(spec.starts_with('-') ? "kirvo -- " : "kirvo ") + QuotedForDiagnostic(spec);
}

// Where a word stands: before the `--` that ends the options, or after it.
enum class Options { Open, Ended };

// A word that the run ignores, sorted into names and Linux switches.
void SortIgnored(const TailWord& word, Options options, std::vector<std::string>& names,
                 std::vector<std::string>& switches) {
  if (IsBlank(word.word) || IsUsedSwitch(word.word)) return;
  const bool option = options == Options::Open && IsOptionArgument(word.argument);
  (option ? switches : names).push_back(QuotedForDiagnostic(word.argument));
}

Options OptionsAt(const CommandTail& tail, std::size_t argument) {
  return tail.options_end && argument > *tail.options_end ? Options::Ended : Options::Open;
}

}  // namespace

std::vector<std::string> IgnoredWordHints(const CommandTail& tail) {
  std::vector<std::string> hints;
  if (!tail.spec_argument) return hints;
  std::vector<std::string> pieces;
  std::vector<std::string> names;
  std::vector<std::string> switches;
  for (const TailWord& word : tail.spec_rest) {
    SortIgnored(word, OptionsAt(tail, *tail.spec_argument), pieces, switches);
  }
  for (std::size_t i = *tail.spec_argument + 1; i < tail.words.size(); ++i) {
    SortIgnored(tail.words[i], OptionsAt(tail, i), names, switches);
  }
  if (!pieces.empty()) {
    hints.push_back(WasOrWere(pieces) + " ignored: a blank ends the file spec there");
  }
  if (!names.empty()) {
    if (HasWildcard(tail.typed_spec)) {
      hints.push_back(CountedWords(names.size(), "word", "words") + ": " + Joined(names));
    } else {
      // A name without wildcards followed by more names: most likely a wildcard that the
      // shell expanded, of which the file spec is only the first name.
      hints.push_back(CountedWords(names.size(), "name", "names") +
                      "; quote the file spec so that kirvo expands it: " +
                      CommandFor(WildcardLike(tail.typed_spec)));
    }
  }
  if (!switches.empty())
    hints.push_back(WasOrWere(switches) + " ignored; " + std::string(kSwitches));
  return hints;
}

std::optional<std::string> DirectorySpecHint(const RunState& run, const CommandTail& tail,
                                             Drive& drive) {
  const std::string& typed = tail.typed_spec;
  if (typed.empty() || HasWildcard(run.FileSpec)) return std::nullopt;
  if (!drive.ResolveDirectory(SpelledPath(run.FileSpec, run.TypedSpec)).Ok()) return std::nullopt;
  const bool dos_form =
      typed.find('\\') != std::string::npos && typed.find('/') == std::string::npos;
  const bool ends_directory = typed.ends_with('/') || typed.ends_with('\\') || typed.ends_with(':');
  const std::string listing = typed + (ends_directory ? "" : dos_form ? "\\" : "/") + "*.wpm";
  return QuotedForDiagnostic(typed) + " is a directory; to list its macros: " + CommandFor(listing);
}

std::optional<std::string> TypedNameHint(const RunState& run, const CommandTail& tail,
                                         const ListedFile& listed, const Drive& drive) {
  const std::string_view typed_name = std::string_view(run.TypedSpec).substr(run.FilePath.size());
  if (typed_name.empty() || HasWildcard(typed_name)) return std::nullopt;
  if (drive.HostNameOf(listed.entry) != typed_name) return std::nullopt;
  // DOS names are read without case: only another name is worth a word.
  if (EqualIgnoringAsciiCase(listed.text, typed_name)) return std::nullopt;
  return QuotedForDiagnostic(tail.typed_spec) + " is listed as " + std::string(listed.text.View());
}

std::string UnknownOptionHint(const CommandTail& tail) {
  const std::string& option = tail.words[tail.spec_argument.value_or(0)].argument;
  if (option == "-h" || option == "-?" || option == "-V" || option == "--version") {
    return OptionAloneError(option);
  }
  return UnknownOptionError(option) + "; " + std::string(kSwitches);
}

std::string SwitchesFirstHint(const CommandTail& tail) {
  std::vector<std::string> switches;
  std::optional<std::string> spec;
  for (std::size_t i = tail.spec_argument.value_or(0); i < tail.words.size(); ++i) {
    const TailWord& word = tail.words[i];
    if (IsBlank(word.word)) continue;
    // The switches after the file spec stay where they are, after those moved behind it.
    if (word.word.front() == '/') {
      switches.push_back(SwitchInCommand(word.argument));
    } else if (!spec) {
      spec = word.argument;
    }
  }
  return "the switches go after the file spec: " + CommandFor(spec.value_or("DIR/*.wpm")) + " " +
         Joined(switches);
}

std::optional<std::string> HelpHint(const CommandTail& tail, const OutputWriter& out) {
  const std::string listing =
      "for real names, recursion and JSON: kirvo -r [OPTION]... [PATH]...; kirvo --help lists "
      "the options, man kirvo has the rest";
  // On a terminal whoever reads the help screen is at a Linux shell.
  if (out.OnTerminal()) return "on Linux: kirvo 'DIR/*.wpm' [/h] [/s]; " + listing;
  const bool linux_spelling = tail.words.size() == 1 && tail.words.front().argument == "-?";
  if (!linux_spelling) return std::nullopt;
  return listing;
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
