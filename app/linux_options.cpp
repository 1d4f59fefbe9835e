/*
 * Decides which face of the program the arguments address, reads them into a LinuxCommandLine, and
 * writes the usage. ReadLinuxOptions looks at the arguments before the first `--`: if one selects
 * the listing or help is asked for, it reads the whole line strictly; otherwise ReadSharedOptions
 * takes out the code page and leaves the rest as DOS arguments. Both collect into a Reading
 * through ReadOption, which looks up rows of kOptions and has Apply carry them out, and both stop
 * at the first error. LinuxHelp prints the same table, so parser and usage share one list.
 */
#include "app/linux_options.hpp"

#include <algorithm>
#include <optional>

#include "app/usage_errors.hpp"
#include "dos/command_tail.hpp"
#include "text/code_page.hpp"
#include "text/quote.hpp"

namespace kirvo {
namespace {

// A new option needs an enumerator here, a row in kOptions, by which it is found and shown in the
// usage, and a case in Apply, without which it would be accepted and do nothing.
enum class Option {
  Recursive,
  DereferenceRecursive,
  Format,
  Json,
  Regexp,
  FixedStrings,
  IgnoreCase,
  FilesWithMacros,
  Null,
  CodePage,
  Verbose,
  ExcludeDir,
  Help,
  Version,
};

// Whether an option takes a value: glued (`--format=json`, `-eWORD`) or the next argument.
enum class Takes { Nothing, Value };

// Whether an option, before any `--`, makes the arguments the Linux listing's.
enum class Selects { Listing, No };

// One option: its spellings, what it takes, and its line in the usage.
struct OptionRow {
  // Lookups return the first match, so a letter or name given to two rows would hide the later
  // one.
  char letter;            // `-r`; '\0' for none
  std::string_view name;  // `--recursive`, without the dashes
  Option option;
  Takes takes;
  Selects selects;
  // Empty where the option takes no value: LinuxHelp writes it, after `=`, for Takes::Value rows
  // alone.
  std::string_view value_name;  // the usage's name of the value
  std::string_view help;        // the usage's words for it
};

// The order here is the order of the usage lines.
constexpr OptionRow kOptions[] = {
    {'r', "recursive", Option::Recursive, Takes::Nothing, Selects::Listing, "",
     "list the directories below each PATH too"},
    {'R', "dereference-recursive", Option::DereferenceRecursive, Takes::Nothing, Selects::Listing,
     "", "the same, and follow every link to a directory"},
    {'\0', "format", Option::Format, Takes::Value, Selects::Listing, "FORMAT",
     "text (the default) or json (JSON Lines)"},
    {'\0', "json", Option::Json, Takes::Nothing, Selects::Listing, "", "the same as --format=json"},
    {'e', "regexp", Option::Regexp, Takes::Value, Selects::Listing, "PATTERN",
     "macros whose description matches PATTERN"},
    {'F', "fixed-strings", Option::FixedStrings, Takes::Nothing, Selects::Listing, "",
     "PATTERN is a plain string"},
    {'i', "ignore-case", Option::IgnoreCase, Takes::Nothing, Selects::Listing, "",
     "letters match in either case"},
    {'l', "files-with-macros", Option::FilesWithMacros, Takes::Nothing, Selects::Listing, "",
     "write the paths alone"},
    {'Z', "null", Option::Null, Takes::Nothing, Selects::Listing, "",
     "a NUL after each path, its own bytes unquoted"},
    {'\0', "codepage", Option::CodePage, Takes::Value, Selects::No, "CP",
     "the descriptions' code page (437 by default)"},
    {'v', "verbose", Option::Verbose, Takes::Nothing, Selects::Listing, "",
     "tell on standard error why a file is skipped"},
    {'\0', "exclude-dir", Option::ExcludeDir, Takes::Value, Selects::Listing, "GLOB",
     "skip the directories whose name matches GLOB"},
    {'h', "help", Option::Help, Takes::Nothing, Selects::No, "", "show this help and exit"},
    {'V', "version", Option::Version, Takes::Nothing, Selects::No, "", "show the version and exit"},
};

const OptionRow* RowOfLetter(char letter) {
  for (const OptionRow& row : kOptions) {
    // Rows without a letter hold '\0'; but for the first test a NUL in a group would find the
    // `format` row.
    if (row.letter != '\0' && row.letter == letter) return &row;
  }
  return nullptr;
}

const OptionRow* RowOfName(std::string_view name) {
  for (const OptionRow& row : kOptions) {
    // The whole name must match: `--rec` does not find `recursive`.
    if (row.name == name) return &row;
  }
  return nullptr;
}

// `--name` or `--name=value`: the row of `name`.
const OptionRow* RowOfLong(std::string_view argument) {
  // The argument must start with `--`, which the callers test first.
  const std::string_view spelled = argument.substr(2);
  // Without `=` find gives npos and the whole text is the name; `--format=json` gives `format`.
  return RowOfName(spelled.substr(0, spelled.find('=')));
}

// An argument that, before any `--`, selects the Linux listing: one of its long options, or a
// group of short options (`-rR`, `-rx`) of which one selects it.
bool SelectsLinuxListing(std::string_view argument) {
  if (!IsOptionArgument(argument)) return false;
  if (argument.starts_with("--")) {
    const OptionRow* row = RowOfLong(argument);
    // An unknown long option selects nothing: alone it goes on to the DOS tool, while beside `-r`
    // ReadOption reports it.
    return row != nullptr && row->selects == Selects::Listing;
  }
  bool selects = false;
  for (std::size_t at = 1; at < argument.size(); ++at) {
    const OptionRow* row = RowOfLetter(argument[at]);
    // Unknown letters are passed over, so that `-rx` still selects the listing and the strict
    // reading then reports `-x`.
    if (row == nullptr) continue;
    // Tested before the break below, or `-e`, which takes a value, would not select the listing.
    if (row->selects == Selects::Listing) selects = true;
    if (row->takes == Takes::Value) break;  // the rest of the group is its value
  }
  return selects;
}

// The command line as read so far.
struct Reading {
  LinuxCommandLine command;
  // Help and version are only noted, and reading goes on, so an error later on the line still wins
  // over them.
  bool help = false;
  bool version = false;
  std::optional<std::string> error;
};

// What one option does, with its value when it takes one.
void Apply(const OptionRow& row, std::string_view value, Reading& reading) {
  ArchiveRequest& listing = reading.command.listing;
  RecordOptions& records = reading.command.records;
  switch (row.option) {
    case Option::Recursive:
      listing.depth = ArchiveDepth::Recursive;
      return;
    case Option::DereferenceRecursive:
      listing.depth = ArchiveDepth::Recursive;
      // `-r` leaves the links alone, so `-R -r` follows them in either order.
      listing.links = DirectoryLinks::FollowAll;
      return;
    case Option::Format:
      if (value == "text") {
        // The last format given wins: `--json --format=text` is text.
        records.format = ArchiveFormat::Text;
      } else if (value == "json") {
        records.format = ArchiveFormat::Json;
      } else {
        reading.error = UnknownValueError("format", value, "the formats are text and json");
      }
      return;
    case Option::Json:
      records.format = ArchiveFormat::Json;
      return;
    case Option::Regexp:
      // Each `-e` adds a pattern to the earlier ones, whereas the syntax and letter case are
      // single settings for the whole request, wherever they stand on the line.
      records.patterns.emplace_back(value);
      return;
    case Option::FixedStrings:
      records.syntax = PatternSyntax::Fixed;
      return;
    case Option::IgnoreCase:
      records.letters = LetterCase::Ignored;
      return;
    case Option::FilesWithMacros:
      records.content = RecordContent::PathOnly;
      return;
    case Option::Null:
      records.path_end = PathEnd::Null;
      return;
    case Option::CodePage:
      if (const std::optional<CodePage> page = CodePageNumbered(value)) {
        reading.command.code_page = *page;
      } else {
        reading.error = UnknownValueError("code page", value,
                                          "the code pages are " + std::string(CodePageNumbers()));
      }
      return;
    case Option::Verbose:
      listing.skips = SkipNotes::Told;
      return;
    case Option::ExcludeDir:
      listing.excluded_directories.emplace_back(value);
      return;
    case Option::Help:
      reading.help = true;
      return;
    case Option::Version:
      reading.version = true;
      return;
  }
}

// Reads the option at `arguments[i]`, and its value where that is the next argument.
void ReadOption(const std::vector<std::string_view>& arguments, std::size_t& i, Reading& reading) {
  const std::string_view argument = arguments[i];
  const auto value_after = [&](std::string_view spelling) {
    if (i + 1 == arguments.size()) {
      reading.error = MissingValueError(spelling);
      return std::string_view();
    }
    // Moves the caller's index onto the value, so that its loop goes on behind it. The next
    // argument is taken whatever it looks like: in `-e -r DIR` the pattern is `-r` and reading
    // resumes at `DIR`.
    return arguments[++i];
  };
  if (argument.starts_with("--")) {
    const OptionRow* row = RowOfLong(argument);
    const std::size_t equals = argument.find('=');
    // The option without its value, for the messages: `--foo=bar` is reported as `--foo`.
    const std::string_view spelling = argument.substr(0, equals);
    if (row == nullptr) {
      reading.error = UnknownOptionError(spelling);
    } else if (row->takes == Takes::Nothing && equals != std::string_view::npos) {
      reading.error = UnwantedValueError(spelling);
    } else if (row->takes == Takes::Nothing) {
      Apply(*row, {}, reading);
    } else if (equals != std::string_view::npos) {
      // An empty value counts as given: `--regexp=` applies an empty pattern and does not take the
      // next argument.
      Apply(*row, argument.substr(equals + 1), reading);
    } else {
      const std::string_view value = value_after(spelling);
      // When the value is missing, value_after has set the error and returned an empty view, which
      // must not be applied.
      if (!reading.error) Apply(*row, value, reading);
    }
    return;
  }
  // Letters act one by one: `-lex` applies `l`, then `e` with the value `x`; in `-le x` the value
  // is the next argument.
  for (std::size_t at = 1; at < argument.size() && !reading.error; ++at) {
    const OptionRow* row = RowOfLetter(argument[at]);
    const std::string spelling = std::string("-") + argument[at];
    if (row == nullptr) {
      reading.error = UnknownOptionError(spelling);
    } else if (row->takes == Takes::Nothing) {
      Apply(*row, {}, reading);
    } else {
      // The rest of the group is the value, or else the next argument.
      const std::string_view value =
          at + 1 < argument.size() ? argument.substr(at + 1) : value_after(spelling);
      // The value has used up the group, so no letter after it is read as an option.
      if (!reading.error) Apply(*row, value, reading);
      return;
    }
  }
}

// The options both faces take (`--codepage`), read out of the DOS tool's arguments before any
// `--`; the others are left to it.
LinuxCommandLine ReadSharedOptions(const std::vector<std::string_view>& arguments) {
  Reading reading;
  bool options_done = false;
  for (std::size_t i = 0; i < arguments.size() && !reading.error; ++i) {
    const std::string_view argument = arguments[i];
    // The `--` itself is passed on too, since the DOS side needs to see where the options end.
    if (argument == "--") options_done = true;
    const OptionRow* row =
        !options_done && argument.starts_with("--") ? RowOfLong(argument) : nullptr;
    if (row == nullptr || row->option != Option::CodePage) {
      reading.command.dos_arguments.push_back(argument);
      continue;
    }
    // Steps over a separate value as well, so in `--codepage 850 FILE` only `FILE` reaches the DOS
    // arguments.
    ReadOption(arguments, i, reading);
  }
  if (reading.error) {
    reading.command.request = LinuxRequest::UsageError;
    reading.command.error = std::move(*reading.error);
  }
  // A member of a local is not moved by a plain return; without std::move the command would be
  // copied.
  return std::move(reading.command);
}

}  // namespace

std::string LinuxHelp() {
  std::string help =
      "Usage: kirvo [OPTION]... [PATH]...\n"
      "  or:  kirvo FILESPEC [/h] [/s]\n"
      "List the WordPerfect macros (*.wpm, *.edm) in each PATH with their descriptions,\n"
      "under their real names; a PATH is a directory (none: the current one) or a file.\n"
      "The options below select this listing, all but -h, -V and the code page, which\n"
      "the DOS tool takes too. Without them kirvo is the DOS tool: it lists the macros\n"
      "that the DOS file spec FILESPEC matches, under 8.3 names, with DOS line ends,\n"
      "and takes the DOS switches after it.\n"
      "\n";
  // The column where the help words start; the fixed lines after the loop are padded by hand to
  // match it.
  constexpr std::size_t kColumn = 31;
  for (const OptionRow& row : kOptions) {
    std::string line = row.letter != '\0' ? std::string("  -") + row.letter + ", " : "      ";
    line += "--";
    line += row.name;
    if (row.takes == Takes::Value) line += "=" + std::string(row.value_name);
    // At least one blank stays before the help words, even when the option reaches the column.
    line.resize(std::max(kColumn, line.size() + 1), ' ');
    help += line + std::string(row.help) + "\n";
  }
  help +=
      "      --                       end the options: each argument after it is a PATH\n"
      "  /h                           (DOS) output for HP printers\n"
      "  /s                           (DOS) suppress the column heading\n"
      "\n"
      "Exit status: 0 if a macro was listed, 1 if none was found, 2 if anything failed.\n"
      "The manual: man kirvo. The DOS help screen: kirvo /?\n";
  return help;
}

LinuxCommandLine ReadLinuxOptions(const std::vector<std::string_view>& arguments) {
  // The end of the arguments when there is no `--`. Words behind it select nothing, so `-- -r`
  // names a file called `-r`.
  const auto options_end = std::find(arguments.begin(), arguments.end(), "--");
  // `-h` beside other words does not count here, but `--help` does anywhere before `--`.
  const bool help_alone = arguments.size() == 1 && arguments.front() == "-h";
  const bool help_asked = std::find(arguments.begin(), options_end, "--help") != options_end;
  if (!help_alone && !help_asked &&
      std::none_of(arguments.begin(), options_end, SelectsLinuxListing)) {
    LinuxCommandLine shared = ReadSharedOptions(arguments);
    // `-h` alone but for a code page asks for the usage as `-h` alone does.
    if (shared.request == LinuxRequest::None && shared.dos_arguments.size() == 1 &&
        shared.dos_arguments.front() == "-h") {
      // For example `--codepage=850 -h`, where the code page has been taken out and `-h` is left
      // alone.
      shared.request = LinuxRequest::Help;
    }
    return shared;
  }

  Reading reading;
  bool options_done = false;
  for (std::size_t i = 0; i < arguments.size() && !reading.error; ++i) {
    const std::string_view argument = arguments[i];
    // Paths and options may be mixed, as in `DIR -r`; after `--` everything is a path, a second
    // `--` included.
    if (options_done || !IsOptionArgument(argument)) {
      reading.command.listing.paths.emplace_back(argument);
    } else if (argument == "--") {
      options_done = true;
    } else if (argument == "-?") {
      // The table has no `?`, so ReadOption would refuse it. Only the whole argument counts: `-r?`
      // is an error.
      reading.help = true;
    } else {
      ReadOption(arguments, i, reading);
    }
  }
  const RecordOptions& records = reading.command.records;
  // Checked after the loop, so that the order of `-l` and `--json` does not matter and only the
  // final format counts.
  if (!reading.error && records.format == ArchiveFormat::Json &&
      (records.content == RecordContent::PathOnly || records.path_end == PathEnd::Null)) {
    reading.error = "options '-l' and '-Z' are for the text listing; JSON names every path";
  }
  if (reading.error) {
    // A fresh result, so that nothing of the half-read line goes out with the error.
    LinuxCommandLine refused;
    refused.request = LinuxRequest::UsageError;
    refused.error = std::move(*reading.error);
    return refused;
  }
  // Help wins over version, and either wins over a listing, in whatever order they were given.
  reading.command.request = reading.help      ? LinuxRequest::Help
                            : reading.version ? LinuxRequest::Version
                                              : LinuxRequest::Listing;
  return std::move(reading.command);
}

}  // namespace kirvo
