// The command line: the tail as the program reads it, switches, file spec and its directory.
#pragma once

#include <string>
#include <string_view>

#include <optional>

#include "app/run_end.hpp"
#include "app/run_state.hpp"
#include "dos/command_tail.hpp"
#include "text/output.hpp"

namespace kirvo {

// The tail as read: leading blanks dropped, cut at the first CR or zero byte, a-z uppercased.
std::string ReadCommandTail(std::string_view raw_tail);

// True when `text` occurs anywhere in the tail as read (trailing blanks included).
bool HasSwitch(std::string_view tail, std::string_view text);

// `FileSpec` up to and including its last backslash or colon; empty when it has neither.
std::string DirectoryPrefix(std::string_view file_spec);

// The help screen (written here), a Linux option where the file spec belongs and a rejected
// command end the run; otherwise fills
// CommandLine, HpMode, SuppressHeader, FileSpec, TypedSpec and FilePath, and the run goes on.
std::optional<RunEnding> ParseCommandLine(RunState& run, OutputWriter& out,
                                          const CommandTail& command_tail);

}  // namespace kirvo
