// Every way a run ends, of both listings: its message on standard output, the usage line, what
// standard error adds, and the exit status, in one table.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/exit_status.hpp"
#include "app/run_state.hpp"
#include "dos/command_tail.hpp"
#include "dos/errors.hpp"
#include "text/output.hpp"

namespace kirvo {

enum class RunEnding {
  HelpShown,            // the help screen, written by the command line step
  VersionShown,         // `--version`
  UnknownOption,        // a Linux option where the file spec belongs
  InvalidCommand,       // the command line starts with a switch
  FileNotFound,         // the search said "file not found"
  DirectoryNotFound,    // a directory of the file spec is not there
  TooManyFiles,         // more matches than the list holds
  NothingMatched,       // the directory was read and nothing matched
  InvalidDrive,         // a drive other than C:
  DirectoryUnreadable,  // the directory could not be read
  FatalReport,          // a listed file could not be opened or read, the host ran out
  NoMacros,             // files were listed, none of them a macro ("No macros found")
  MacrosListed,         // the report listed at least one macro
};

struct RunEnd {
  RunEnd(RunEnding ending, FileFailure failure = {})  // NOLINT: implicit
      : ending(ending), failure(failure) {}

  RunEnding ending;
  // FatalReport: what failed. DirectoryUnreadable: the DOS error and the host's reason.
  FileFailure failure;
  // FatalReport of a listed file: its host path.
  std::string file_path;
  // FileNotFound, NothingMatched: how to list the directory that the file spec names.
  std::optional<std::string> directory_hint;
};

// Writes what the ending writes (the steps have written the help screen, the version and the
// report themselves), and then what standard error adds, and gives the exit status. A message
// written to standard output in place of a listing is also a line on standard error when
// standard output is no terminal; on a terminal, output that does not end with a line end
// gets one, so that the shell's prompt starts on its own line.
ExitStatus EndRun(const RunEnd& end, const RunState& run, const CommandTail& command_tail,
                  OutputWriter& out);

// How a run ends that no step of the DOS tool ends: the Linux listing's, and a code page that
// cannot be shown (either listing). The Linux listing's version is the DOS tool's VersionShown.
enum class LinuxEnding {
  HelpShown,            // the usage of both listings, written by the step
  UsageError,           // an option or its value refused
  CodePageUnavailable,  // the C library cannot convert the code page asked for
  Listed,               // a macro was listed and nothing failed
  NothingFound,         // no macro was found and nothing failed
  Failed,               // a file or directory could not be read, or memory ran out: the walk
                        // said which
  OutOfMemory,          // memory ran out before the walk could say so
};

struct LinuxEnd {
  LinuxEnd(LinuxEnding ending, std::string what = {}, int host_error = 0)  // NOLINT: implicit
      : ending(ending), what(std::move(what)), host_error(host_error) {}

  LinuxEnding ending;
  // UsageError: what is wrong. CodePageUnavailable: the code page's number.
  std::string what;
  int host_error = 0;  // CodePageUnavailable: the C library's reason
};

// Writes what standard error gets for the ending (a usage error is followed by the line that
// says where help is) and gives the exit status.
ExitStatus EndLinuxRun(const LinuxEnd& end);

}  // namespace kirvo
