// Any bytes as a Linux command line: zero bytes split them into arguments, which become the
// DOS tail and go through the command-line parser. Checks what the rest of the run relies on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "app/help_screen.hpp"
#include "app/linux_options.hpp"
#include "app/run_driver.hpp"
#include "app/run_end.hpp"
#include "dos/command_tail.hpp"
#include "fuzz/fuzz_check.hpp"
#include "text/output.hpp"
#include "text/text.hpp"

namespace kirvo::fuzz {
namespace {

// A run of switches: one or more pairs of a slash and any one character ("/h", "/s/x", "//").
bool IsSwitchRun(std::string_view text) {
  static const std::regex switches("(/[\\s\\S])+");
  return std::regex_match(text.begin(), text.end(), switches);
}

// Words that a DOS shell would hand over as they are: no slash, switches only, or one
// leading slash with nothing after it that belongs to a path.
bool StaysAsItIs(std::string_view argument) {
  if (argument.find('/') == std::string_view::npos || IsSwitchRun(argument)) return true;
  return argument.front() == '/' && argument.find_first_of("/.*?", 1) == std::string_view::npos;
}

// The path part has no slash left, so the first slash starts the glued switches.
bool SlashesOnlyInGluedSwitches(std::string_view word) {
  std::size_t first = word.find('/');
  return first == std::string_view::npos || IsSwitchRun(word.substr(first));
}

void CheckWord(std::string_view argument, std::string_view word) {
  if (argument == "--help") {
    Require(word == "/?", "--help is /?");
    return;
  }
  Require(word.size() == argument.size(), "a word keeps the argument's length");
  for (std::size_t i = 0; i < word.size(); ++i) {
    Require(word[i] == argument[i] || (argument[i] == '/' && word[i] == '\\'),
            "a word differs from its argument only where a slash became a backslash");
  }
  if (StaysAsItIs(argument)) {
    Require(word == argument, "switch words stay as they are");
    return;
  }
  // After a blank DOS reads a word of its own: one that stays as it is keeps its slashes.
  std::string path(word);
  for (std::size_t blank = argument.find(' '); blank != std::string_view::npos;) {
    const std::size_t start = blank + 1;
    const std::size_t end = std::min(argument.find(' ', start), argument.size());
    const std::string_view piece = argument.substr(start, end - start);
    if (!piece.empty() && piece.front() == '/' && StaysAsItIs(piece)) {
      Require(word.substr(start, piece.size()) == piece, "a switch after a blank keeps its slash");
      path.replace(start, piece.size(), piece.size(), '_');
    }
    blank = end == argument.size() ? std::string_view::npos : end;
  }
  word = path;
  Require(SlashesOnlyInGluedSwitches(word), "a path keeps slashes only in glued switches");
  const std::size_t glued = word.find('/');
  for (std::size_t i = glued + 1; glued != std::string_view::npos && i < word.size(); i += 2) {
    Require(std::string_view("hHsS?").find(word[i]) != std::string_view::npos,
            "only the program's own switches are glued");
  }
  if (argument.find_first_of(".*?") == std::string_view::npos) {
    Require(word.find('/') == std::string_view::npos,
            "a path without a file name part has no glued switches");
  }
}

// The tail as the program reads it, worked out on its own: leading blanks dropped, cut at
// the first CR or zero byte, a-z uppercased.
std::string TailAsRead(std::string_view tail) {
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  std::string read;
  for (std::size_t i = start; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
    char c = tail[i];
    read.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  }
  return read;
}

const std::string& HelpBytes() {
  static const std::string bytes = [] {
    CapturedOutput sink;
    OutputWriter out(sink);
    ShowHelp(StartRun(), out);
    return sink.Bytes();
  }();
  return bytes;
}

const std::string& HelpEffects() {
  static const std::string effects = [] {
    CapturedOutput sink;
    OutputWriter out(sink);
    out.ClearScreen();
    ShowHelp(StartRun(), out);
    return sink.Effects();
  }();
  return effects;
}

void CheckParse(const CommandTail& command_tail) {
  const std::string_view tail = command_tail.text;
  const std::string read = TailAsRead(tail);
  std::string line = read;
  while (!line.empty() && line.back() == ' ') line.pop_back();

  RunState run = StartRun();
  CapturedOutput sink;
  OutputWriter out(sink);
  const std::optional<RunEnding> end = ParseCommandLine(run, out, command_tail);

  Require(run.CommandLine == line, "CommandLine is the tail as read without trailing blanks");
  if (line.empty() || line.find("/?") != std::string::npos) {
    Require(end == RunEnding::HelpShown, "help ends the run");
    Require(sink.Bytes() == HelpBytes(), "help writes the help screen");
    Require(sink.Effects() == HelpEffects(), "help clears the screen and sets its colours");
    return;
  }
  // What EndRun then writes, standard error included, the unit tests of the command line check.
  if (line.front() == '/') {
    Require(end == RunEnding::InvalidCommand, "a command that starts with a switch is rejected");
    Require(sink.Bytes().empty(), "the command line step writes nothing for a rejected command");
    Require(sink.Effects().empty(), "a rejected command has no console effects");
    return;
  }
  if (command_tail.spec_is_option) {
    Require(end == RunEnding::UnknownOption,
            "a Linux option where the file spec belongs is refused");
    Require(sink.Bytes().empty() && sink.Effects().empty(), "a refused option writes nothing");
    return;
  }
  Require(!end.has_value(), "a file spec lets the run go on");
  Require(sink.Bytes().empty() && sink.Effects().empty(), "a file spec writes nothing");
  Require(run.HpMode == (read.find("/H") != std::string::npos), "HpMode iff /H in the tail");
  Require(run.SuppressHeader == (read.find("/S") != std::string::npos),
          "SuppressHeader iff /S in the tail");
  Require(!run.FileSpec.empty(), "FileSpec is not empty");
  // The platform may let a blank of a host path into the file spec, and cuts glued switches.
  Require(run.FileSpec.find(' ') == std::string::npos ||
              command_tail.spec_spelling.find(' ') != std::string::npos,
          "FileSpec has a blank only where the platform kept one");
  Require(line.compare(0, run.FileSpec.size(), run.FileSpec) == 0,
          "FileSpec is the start of CommandLine");
  Require(run.FileSpec.size() == line.size() || line[run.FileSpec.size()] == ' ' ||
              line[run.FileSpec.size()] == '/',
          "FileSpec ends at a blank, a glued switch or the end of CommandLine");
  for (char c : run.FileSpec) Require(c < 'a' || c > 'z', "FileSpec is uppercase");
  Require(run.FileSpec.compare(0, run.FilePath.size(), run.FilePath) == 0,
          "FilePath is a prefix of FileSpec");
  const std::size_t last = run.FileSpec.find_last_of("\\:");
  Require(last == std::string::npos ? run.FilePath.empty() : run.FilePath.size() == last + 1,
          "FilePath ends at the last backslash or colon");
}

// The Linux options, which the program reads before the DOS tail: a usage error, and only it,
// says what is wrong; with no argument that starts with a dash the arguments are the DOS tool's
// as they are; a listing's paths are arguments, in their order.
void CheckLinuxOptions(const std::vector<std::string_view>& arguments) {
  const LinuxCommandLine read = ReadLinuxOptions(arguments);
  Require((read.request == LinuxRequest::UsageError) == !read.error.empty(),
          "a usage error, and it alone, has its message");
  const bool dashed = std::any_of(arguments.begin(), arguments.end(), [](std::string_view a) {
    return !a.empty() && a.front() == '-';
  });
  if (!dashed) {
    Require(read.request == LinuxRequest::None && read.dos_arguments == arguments,
            "without options the arguments are the DOS tool's");
  }
  if (read.request == LinuxRequest::Listing) {
    auto next = arguments.begin();
    for (const std::string& path : read.listing.paths) {
      next = std::find(next, arguments.end(), path);
      Require(next != arguments.end(), "a listing's paths are its arguments in their order");
      ++next;
    }
  }
}

}  // namespace
}  // namespace kirvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kirvo;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // argv entries cannot hold a zero byte: it ends one argument and starts the next.
  std::vector<std::string_view> arguments;
  if (!bytes.empty()) {
    std::size_t start = 0;
    for (;;) {
      std::size_t zero = bytes.find('\0', start);
      arguments.push_back(bytes.substr(start, zero - start));
      if (zero == std::string_view::npos) break;
      start = zero + 1;
    }
  }

  fuzz::CheckLinuxOptions(arguments);
  const CommandTail command_tail = CommandTailFromArguments(arguments);
  const bool alone = arguments.size() == 1;
  if (alone && (arguments[0] == "--version" || arguments[0] == "-V")) {
    fuzz::Require(command_tail.request == TailRequest::ShowVersion, "the version alone");
    return 0;
  }
  const std::string& tail = command_tail.text;
  fuzz::Require(command_tail.words.size() == arguments.size(), "one word for each argument");
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = command_tail.words[i].word;
    if (i > 0) joined.push_back(' ');
    joined += word;
    if (command_tail.options_end == i) {
      fuzz::Require(arguments[i] == "--" && word.empty(), "the first -- ends the options");
      continue;
    }
    // The file spec's argument, read again where a blank ends the file spec: each piece after the
    // file spec is a word of its own.
    if (command_tail.spec_argument == i && arguments[i].find(' ') != std::string_view::npos) {
      for (const TailWord& piece : command_tail.spec_rest) {
        fuzz::Require(!piece.argument.empty() && piece.argument.find(' ') == std::string::npos &&
                          arguments[i].find(piece.argument) != std::string_view::npos,
                      "a piece of the file spec's argument lies between its blanks");
        // A piece is no argument of its own: `--help` in it is a word like any other.
        fuzz::Require(
            piece.word ==
                (piece.argument == "--help" ? piece.argument : DosWordFromArgument(piece.argument)),
            "a piece is a word");
        fuzz::Require(word.find(piece.word) != std::string::npos, "the pieces are in the tail");
      }
      continue;
    }
    const bool after_options = command_tail.options_end && i > *command_tail.options_end;
    if (alone && (arguments[0] == "-h" || arguments[0] == "-?")) {
      fuzz::Require(word == "/?", "-h and -? alone are /?");
    } else if (after_options && arguments[i] == "--help") {
      fuzz::Require(word == "--help", "after -- even --help is a word as it is");
    } else {
      fuzz::Require(word == DosWordFromArgument(arguments[i]), "each argument is its DOS word");
      fuzz::CheckWord(arguments[i], word);
    }
  }
  fuzz::Require(tail == joined, "the tail is the words joined with single blanks");
  if (command_tail.spec_argument) {
    fuzz::Require(
        EqualIgnoringAsciiCase(std::string_view(tail).substr(tail.find_first_not_of(' '),
                                                             command_tail.spec_spelling.size()),
                               command_tail.spec_spelling),
        "the file spec's spelling is the tail at the file spec but for case");
  }
  fuzz::CheckParse(command_tail);
  return 0;
}
