/*
 * Decides whether the arguments ask for the Linux listing and, if so, reads them into one command.
 * A first pass only looks for a selecting option; without one the default command goes back with
 * request None. The second pass takes the arguments from left to right and stops at the first
 * error.
 */
#include "app/linux_options.hpp"

#include <algorithm>

#include "text/quote.hpp"

namespace kirvo {
namespace {

constexpr std::string_view kFormatOption = "--format";

bool SelectsLinuxListing(std::string_view argument) {
  return argument == "--json" || argument == "-r" || argument == "--recursive" ||
         argument == kFormatOption || argument.starts_with("--format=");
}

// A lone "-" and an empty argument are not options, so they count as paths.
bool IsOption(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-';
}

LinuxCommandLine UsageError(std::string error) {
  LinuxCommandLine command;
  command.request = LinuxRequest::UsageError;
  command.error = std::move(error);
  return command;
}

}  // namespace

std::string LinuxUsage() {
  return "usage: kirvo [--format=text|json] [-r] [--] [PATH]...; see man kirvo";
}

LinuxCommandLine ReadLinuxOptions(const std::vector<std::string_view>& arguments) {
  const auto options_end = std::find(arguments.begin(), arguments.end(), "--");
  // Help and version options do not select the listing: `--help` alone gives None, as does `--
  // -r`, where the option stands after the end mark.
  if (std::none_of(arguments.begin(), options_end, SelectsLinuxListing)) return {};

  LinuxCommandLine command;
  bool help = false;
  bool version = false;
  bool options_done = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Tested before "--", so a second "--" is taken as a path.
    if (options_done || !IsOption(argument)) {
      command.listing.paths.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options_done = true;
    } else if (argument == "--json") {
      command.listing.format = ArchiveFormat::Json;
    } else if (argument == "-r" || argument == "--recursive") {
      command.listing.depth = ArchiveDepth::Recursive;
    } else if (argument == kFormatOption || argument.starts_with("--format=")) {
      std::string_view format;
      if (argument == kFormatOption) {
        // Steps onto the value, so the loop does not read it again as a path; the check keeps the
        // index in range when nothing follows.
        if (++i == arguments.size()) return UsageError("option '--format' needs text or json");
        format = arguments[i];
      } else {
        format = argument.substr(kFormatOption.size() + 1);
      }
      if (format == "text") {
        command.listing.format = ArchiveFormat::Text;
      } else if (format == "json") {
        command.listing.format = ArchiveFormat::Json;
      } else {
        return UsageError("unknown format " + QuotedForDiagnostic(format) +
                          "; the formats are text and json");
      }
    } else if (argument == "--help" || argument == "-h" || argument == "-?") {
      help = true;
    } else if (argument == "--version" || argument == "-V") {
      version = true;
    } else {
      return UsageError("unknown option " + QuotedForDiagnostic(argument));
    }
  }
  // Help wins over version, and both over the listing. An error has already returned by now, so
  // `-r --help --format=x` is still a usage error.
  command.request = help      ? LinuxRequest::Help
                    : version ? LinuxRequest::Version
                              : LinuxRequest::Listing;
  return command;
}

}  // namespace kirvo
