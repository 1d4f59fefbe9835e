/*
 * Feeds ReadLinuxOptions one argument list after another and compares what comes back with a table
 * row. The first table covers which request the arguments select, with the format, depth and link
 * options; the second covers the grep options, the code page and the arguments handed on to the
 * DOS tool. Each table has a loop that checks request and error in every row, then goes on to the
 * listing's fields only where the row expects a listing. The checks are EXPECT_EQ, so one failing
 * row does not hide those after it.
 */
#include "app/linux_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kirvo {
namespace {

// Rows fill these fields by position, so their order is part of the table: a new field belongs at
// the end with a default, or the existing rows shift. An error row writes `{}, {}, {}` for paths,
// format and depth just to reach the error text; those three are not compared there.
struct OptionsCase {
  // Views of string literals, which live as long as the program, so the table may hold them
  // without copies.
  std::vector<std::string_view> arguments;
  LinuxRequest request;
  // The arguments left once the options are taken out, in their order: `a --recursive b` expects
  // a, b.
  std::vector<std::string> paths = {};
  ArchiveFormat format = ArchiveFormat::Text;
  ArchiveDepth depth = ArchiveDepth::GivenDirectories;
  // Compared in every row, so a row that leaves it empty also asserts that no message was set, for
  // help and version requests too.
  std::string error = {};
  // Stands last, so a row with `-R` has to write `{}` for the error before it.
  DirectoryLinks links = DirectoryLinks::FollowNamed;
};

constexpr auto kText = ArchiveFormat::Text;
constexpr auto kDeep = ArchiveDepth::Recursive;
constexpr auto kAllLinks = DirectoryLinks::FollowAll;

// Some rows pin down precedence. `-R -r` still expects every link followed, so a later `-r` does
// not undo `-R`. Help wins over `--version` given before it, but a bad option or value wins over
// help. `-xR` is an error although x comes first, because the R in the same bundle selects the
// listing, while `-x -hV -s` selects nothing and stays with the DOS tool. `--format=text` selects
// the listing even though text is the default format.
const OptionsCase kCases[] = {
    // Nothing of the Linux listing: the DOS tool reads them, `--` and `-` words included.
    {{}, LinuxRequest::None},
    {{"*.wpm", "/s"}, LinuxRequest::None},
    {{"--", "-r"}, LinuxRequest::None},
    {{"-x", "-hV", "-s"}, LinuxRequest::None},
    {{"-?"}, LinuxRequest::None},
    // The usage, wherever `--help` stands before `--`, and `-h` alone.
    {{"--help"}, LinuxRequest::Help},
    {{"*.wpm", "/s", "--help"}, LinuxRequest::Help},
    {{"-h"}, LinuxRequest::Help},
    {{"-h", "*.wpm"}, LinuxRequest::None},
    {{"--", "--help"}, LinuxRequest::None},
    // Repeated and grouped short options, as getopt reads them.
    {{"-rr"}, LinuxRequest::Listing, {}, kText, kDeep},
    {{"-r", "-r", "a"}, LinuxRequest::Listing, {"a"}, kText, kDeep},
    {{"-R"}, LinuxRequest::Listing, {}, kText, kDeep, {}, kAllLinks},
    {{"-rR"}, LinuxRequest::Listing, {}, kText, kDeep, {}, kAllLinks},
    {{"a", "--dereference-recursive"}, LinuxRequest::Listing, {"a"}, kText, kDeep, {}, kAllLinks},
    {{"-R", "-r"}, LinuxRequest::Listing, {}, kText, kDeep, {}, kAllLinks},
    {{"-rh"}, LinuxRequest::Help},
    {{"-rV"}, LinuxRequest::Version},
    // Each option that selects it, before or after the paths.
    {{"-r"}, LinuxRequest::Listing, {}, ArchiveFormat::Text, ArchiveDepth::Recursive},
    {{"a", "--recursive", "b"},
     LinuxRequest::Listing,
     {"a", "b"},
     ArchiveFormat::Text,
     ArchiveDepth::Recursive},
    {{"--json", "a"}, LinuxRequest::Listing, {"a"}, ArchiveFormat::Json},
    {{"--format=json"}, LinuxRequest::Listing, {}, ArchiveFormat::Json},
    {{"--format", "json", "x"}, LinuxRequest::Listing, {"x"}, ArchiveFormat::Json},
    {{"--format=text", "a"}, LinuxRequest::Listing, {"a"}},
    // The last format counts.
    {{"--json", "--format=text"}, LinuxRequest::Listing},
    {{"--format=text", "--json"}, LinuxRequest::Listing, {}, ArchiveFormat::Json},
    // `--` ends the options; `-` alone is a path.
    {{"-r", "--", "-x", "--json"},
     LinuxRequest::Listing,
     {"-x", "--json"},
     ArchiveFormat::Text,
     ArchiveDepth::Recursive},
    {{"--json", "-"}, LinuxRequest::Listing, {"-"}, ArchiveFormat::Json},
    // Help and version among the options.
    {{"-r", "--help"}, LinuxRequest::Help},
    {{"--json", "-V"}, LinuxRequest::Version},
    {{"--json", "--version", "--help"}, LinuxRequest::Help},
    // Usage errors, also before a help request.
    {{"-r", "-x"}, LinuxRequest::UsageError, {}, {}, {}, "unknown option '-x'"},
    {{"-rx"}, LinuxRequest::UsageError, {}, {}, {}, "unknown option '-x'"},
    {{"-xR"}, LinuxRequest::UsageError, {}, {}, {}, "unknown option '-x'"},
    {{"-R", "--jso"}, LinuxRequest::UsageError, {}, {}, {}, "unknown option '--jso'"},
    {{"--json=yes"}, LinuxRequest::UsageError, {}, {}, {}, "option '--json' takes no value"},
    {{"-r", "--help=x"}, LinuxRequest::UsageError, {}, {}, {}, "option '--help' takes no value"},
    {{"--json", "--rec"}, LinuxRequest::UsageError, {}, {}, {}, "unknown option '--rec'"},
    {{"-r", "--format=xml", "--help"},
     LinuxRequest::UsageError,
     {},
     {},
     {},
     "unknown format 'xml'; the formats are text and json"},
    {{"--format="},
     LinuxRequest::UsageError,
     {},
     {},
     {},
     "unknown format ''; the formats are text and json"},
    {{"-r", "--format"},
     LinuxRequest::UsageError,
     {},
     {},
     {},
     "option '--format' requires an argument"},
    {{"-r", "-\x1b"}, LinuxRequest::UsageError, {}, {}, {}, "unknown option $'-\\033'"},
};

TEST(ReadLinuxOptions, SelectsTheListingAndReadsItsOptions) {
  for (const OptionsCase& c : kCases) {
    // Each argument in its own quotes, so a failure shows where one ends and the next begins:
    // `--format json` prints as '--format' 'json', unlike '--format=json'.
    std::string shown;
    for (std::string_view a : c.arguments) shown += "'" + std::string(a) + "' ";
    const LinuxCommandLine command = ReadLinuxOptions(c.arguments);
    EXPECT_EQ(command.request, c.request) << shown;
    EXPECT_EQ(command.error, c.error) << shown;
    // Rows for other requests leave the fields below at their defaults, which say nothing about
    // the result; comparing them would turn those placeholders into requirements.
    if (c.request != LinuxRequest::Listing) continue;
    EXPECT_EQ(command.listing.paths, c.paths) << shown;
    // The result comes in two parts: `records` says how a macro is written, `listing` what is
    // walked to find it.
    EXPECT_EQ(command.records.format, c.format) << shown;
    EXPECT_EQ(command.listing.depth, c.depth) << shown;
    EXPECT_EQ(command.listing.links, c.links) << shown;
  }
}

// The grep options, bundled short options, values glued or apart, and `--codepage`, which
// both faces take.
struct GrepCase {
  // Rows name the fields they set. Designated initializers must follow the order of declaration,
  // so moving a field here breaks rows that set it together with its neighbours; a field left out
  // takes its default.
  std::vector<std::string_view> arguments;
  // Listing by default, so a row that does not name its request goes through all the listing
  // checks.
  LinuxRequest request = LinuxRequest::Listing;
  std::vector<std::string> paths = {};
  // One entry per `-e`, in order and unsplit: `x|y` stays one pattern, and an empty value is kept
  // as an empty pattern.
  std::vector<std::string> patterns = {};
  PatternSyntax syntax = PatternSyntax::Extended;
  LetterCase letters = LetterCase::Exact;
  RecordContent content = RecordContent::PathAndDescription;
  PathEnd path_end = PathEnd::Separator;
  // Compared for listing rows and for those left to the DOS tool, but not for help or usage
  // errors.
  CodePage code_page = CodePage::Cp437;
  ArchiveDepth depth = ArchiveDepth::GivenDirectories;
  // Compared only where the request is None: the arguments with `--codepage` and its value
  // removed, so `x.wpm --codepage 865` leaves x.wpm.
  std::vector<std::string_view> dos_arguments = {};
  std::string error = {};
  SkipNotes skips = SkipNotes::Silent;
  std::vector<std::string> excluded = {};
};

// In `-rilFZe x d` the letters r, i, l, F and Z are switches; e ends the bundle with nothing after
// it, so it takes x, and d is left as a path. In `-ie-x` the e takes the rest, `-x`, as its
// pattern despite the dash. `-h --codepage=850` is still help, as the code page does not count
// against `-h` standing alone. `-l` or `-Z` with JSON is refused in either order.
const GrepCase kGrepCases[] = {
    {.arguments = {"-e", "memo", "-e", "x|y", "d"}, .paths = {"d"}, .patterns = {"memo", "x|y"}},
    {.arguments = {"--regexp=a", "--regexp", "-b"}, .patterns = {"a", "-b"}},
    {.arguments = {"-eMemo", "-e", ""}, .patterns = {"Memo", ""}},
    // A bundle: each letter an option; one that takes a value takes the rest, or the next
    // argument.
    {.arguments = {"-rilFZe", "x", "d"},
     .paths = {"d"},
     .patterns = {"x"},
     .syntax = PatternSyntax::Fixed,
     .letters = LetterCase::Ignored,
     .content = RecordContent::PathOnly,
     .path_end = PathEnd::Null,
     .depth = ArchiveDepth::Recursive},
    {.arguments = {"-rr", "-ie-x"},
     .patterns = {"-x"},
     .letters = LetterCase::Ignored,
     .depth = ArchiveDepth::Recursive},
    {.arguments = {"--ignore-case", "--fixed-strings", "--files-with-macros", "--null", "-e", "a"},
     .patterns = {"a"},
     .syntax = PatternSyntax::Fixed,
     .letters = LetterCase::Ignored,
     .content = RecordContent::PathOnly,
     .path_end = PathEnd::Null},
    {.arguments = {"-v", "--exclude-dir=.*", "--exclude-dir", "old"},
     .skips = SkipNotes::Told,
     .excluded = {".*", "old"}},
    {.arguments = {"--verbose", "-rv"}, .depth = ArchiveDepth::Recursive, .skips = SkipNotes::Told},
    {.arguments = {"-l", "--codepage=850"},
     .content = RecordContent::PathOnly,
     .code_page = CodePage::Cp850},
    {.arguments = {"--codepage", "1252", "-r"},
     .code_page = CodePage::Cp1252,
     .depth = ArchiveDepth::Recursive},
    // `--codepage` alone leaves the DOS tool its other arguments, and is a path after `--`.
    {.arguments = {"--codepage=852", "*.wpm", "/s"},
     .request = LinuxRequest::None,
     .code_page = CodePage::Cp852,
     .dos_arguments = {"*.wpm", "/s"}},
    {.arguments = {"x.wpm", "--codepage", "865"},
     .request = LinuxRequest::None,
     .code_page = CodePage::Cp865,
     .dos_arguments = {"x.wpm"}},
    {.arguments = {"-h", "--codepage=850"}, .request = LinuxRequest::Help},
    {.arguments = {"--", "--codepage=850"},
     .request = LinuxRequest::None,
     .dos_arguments = {"--", "--codepage=850"}},
    // Not a bundle of the listing's letters: the DOS tool's, as ever.
    {.arguments = {"-dash/*.wpm"}, .request = LinuxRequest::None, .dos_arguments = {"-dash/*.wpm"}},
    // Refused values and letters.
    {.arguments = {"--codepage=437x", "a"},
     .request = LinuxRequest::UsageError,
     .error = "unknown code page '437x'; the code pages are 437, 850, 852, 860, 863, 865 and 1252"},
    {.arguments = {"-r", "--codepage"},
     .request = LinuxRequest::UsageError,
     .error = "option '--codepage' requires an argument"},
    {.arguments = {"-r", "-e"},
     .request = LinuxRequest::UsageError,
     .error = "option '-e' requires an argument"},
    {.arguments = {"--json", "-l"},
     .request = LinuxRequest::UsageError,
     .error = "options '-l' and '-Z' are for the text listing; JSON names every path"},
    {.arguments = {"-Z", "--format=json"},
     .request = LinuxRequest::UsageError,
     .error = "options '-l' and '-Z' are for the text listing; JSON names every path"},
};

TEST(ReadLinuxOptions, ReadsTheGrepOptionsAndTheCodePage) {
  for (const GrepCase& c : kGrepCases) {
    std::string shown;
    for (std::string_view a : c.arguments) shown += "'" + std::string(a) + "' ";
    const LinuxCommandLine command = ReadLinuxOptions(c.arguments);
    EXPECT_EQ(command.request, c.request) << shown;
    EXPECT_EQ(command.error, c.error) << shown;
    // The DOS tool needs both of these: its own arguments, and the code page taken from among
    // them. After `--` nothing is taken out, so that row expects the default page and both
    // arguments.
    if (c.request == LinuxRequest::None) {
      EXPECT_EQ(command.dos_arguments, c.dos_arguments) << shown;
      EXPECT_EQ(command.code_page, c.code_page) << shown;
    }
    if (c.request != LinuxRequest::Listing) continue;
    EXPECT_EQ(command.listing.paths, c.paths) << shown;
    EXPECT_EQ(command.listing.depth, c.depth) << shown;
    EXPECT_EQ(command.records.patterns, c.patterns) << shown;
    EXPECT_EQ(command.records.syntax, c.syntax) << shown;
    EXPECT_EQ(command.records.letters, c.letters) << shown;
    EXPECT_EQ(command.records.content, c.content) << shown;
    EXPECT_EQ(command.records.path_end, c.path_end) << shown;
    EXPECT_EQ(command.code_page, c.code_page) << shown;
    EXPECT_EQ(command.listing.skips, c.skips) << shown;
    // Globs are compared as text in the order given, whether glued with `=` or apart; no directory
    // is matched here.
    EXPECT_EQ(command.listing.excluded_directories, c.excluded) << shown;
  }
}

}  // namespace
}  // namespace kirvo
