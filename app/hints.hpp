// Hints on standard error where DOS would ignore or refuse what a Linux user meant. Names and
// arguments in them are quoted as GNU tools quote file names, and every suggested command is
// built from the file spec as it was read, so that it searches the same directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_state.hpp"
#include "dos/command_tail.hpp"
#include "dos/drive.hpp"
#include "dos/listed_file.hpp"
#include "text/output.hpp"

namespace kirvo {

// One line for each kind of word that the run ignores: the pieces that a blank cut off the
// file spec's own argument, the names after the file spec (as an unquoted wildcard that the
// shell expanded leaves them), and Linux-style switches. None when every word is used.
std::vector<std::string> IgnoredWordHints(const CommandTail& tail);

// After a search that found nothing: how to list the directory that the file spec names, as
// the drive finds directories.
std::optional<std::string> DirectorySpecHint(const RunState& run, const CommandTail& tail,
                                             Drive& drive);

// After the search listed a file by its host name as typed: which DOS name it is listed as,
// when that is not what was typed.
std::optional<std::string> TypedNameHint(const RunState& run, const CommandTail& tail,
                                         const ListedFile& listed, const Drive& drive);

// A Linux option where the file spec belongs: what is wrong.
std::string UnknownOptionHint(const CommandTail& tail);
// The line after a usage error, as GNU tools have it.
inline constexpr std::string_view kTryHelp = "Try 'kirvo --help' for more information.";

// "Invalid command" for switches before the file spec: the command with them after it.
std::string SwitchesFirstHint(const CommandTail& tail);

// After the help screen, which is the DOS tool's: on a terminal the usage in its Linux form,
// and on a terminal or after `-?` alone where the Linux listing's usage and the manual are.
std::optional<std::string> HelpHint(const CommandTail& tail, const OutputWriter& out);

// Writes each line to standard error, the first on a line of its own where standard output
// left one open on the same terminal.
void WriteHints(const std::vector<std::string>& lines, const OutputWriter& out);

}  // namespace kirvo
