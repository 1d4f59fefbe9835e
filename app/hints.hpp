// Hints on standard error where DOS would ignore a word a Linux user meant.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dos/command_tail.hpp"
#include "text/output.hpp"

namespace kirvo {

// One line for each kind of word after the file spec that the run ignores: names (as an
// unquoted wildcard that the shell expanded leaves them), and Linux-style switches; also for
// a Linux-style switch read as the file spec. None when every word is used.
std::vector<std::string> IgnoredWordHints(const CommandTail& tail);

// After a search that found nothing: how to list the directory that the file spec names.
std::optional<std::string> DirectorySpecHint(const CommandTail& tail);

// After the help screen that `--help` (or `-h`, `-?` alone) asked for: where the Linux listing
// is described, since the help screen is the DOS tool's.
std::optional<std::string> LinuxListingHint(const CommandTail& tail);

// Writes each line to standard error, the first on a line of its own where standard output
// left one open on the same terminal (the usage line has no line end).
void WriteHints(const std::vector<std::string>& lines, const OutputWriter& out);

}  // namespace kirvo
