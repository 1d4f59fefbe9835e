#include "app/linux_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kirvo {
namespace {

struct OptionsCase {
  std::vector<std::string_view> arguments;
  LinuxRequest request;
  std::vector<std::string> paths = {};
  ArchiveFormat format = ArchiveFormat::Text;
  ArchiveDepth depth = ArchiveDepth::GivenDirectories;
  std::string error = {};
  DirectoryLinks links = DirectoryLinks::FollowNamed;
};

constexpr auto kText = ArchiveFormat::Text;
constexpr auto kDeep = ArchiveDepth::Recursive;
constexpr auto kAllLinks = DirectoryLinks::FollowAll;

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
    std::string shown;
    for (std::string_view a : c.arguments) shown += "'" + std::string(a) + "' ";
    const LinuxCommandLine command = ReadLinuxOptions(c.arguments);
    EXPECT_EQ(command.request, c.request) << shown;
    EXPECT_EQ(command.error, c.error) << shown;
    if (c.request != LinuxRequest::Listing) continue;
    EXPECT_EQ(command.listing.paths, c.paths) << shown;
    EXPECT_EQ(command.listing.format, c.format) << shown;
    EXPECT_EQ(command.listing.depth, c.depth) << shown;
    EXPECT_EQ(command.listing.links, c.links) << shown;
  }
}

}  // namespace
}  // namespace kirvo
