// The Linux listing: host paths as given, their macro files in the DOS listing's order, the
// directories below them on request; one record per macro, streamed directory by directory.
#pragma once

#include <string>
#include <vector>

#include "archive/archive_format.hpp"
#include "text/output.hpp"

namespace kirvo {

enum class ArchiveDepth { GivenDirectories, Recursive };

// Whether each file or directory looked at and passed over is one line on standard error, with
// the reason (`-v`).
enum class SkipNotes { Silent, Told };

// Which symbolic links to directories a tree's walk follows: those named on the command line
// (as `grep -r`), or every one (as `grep -R`); a directory reached twice is listed once either
// way.
enum class DirectoryLinks { FollowNamed, FollowAll };

struct ArchiveRequest {
  // As given on the command line; none: the current directory, its entries named without "./".
  std::vector<std::string> paths;
  ArchiveDepth depth = ArchiveDepth::GivenDirectories;
  DirectoryLinks links = DirectoryLinks::FollowNamed;
  SkipNotes skips = SkipNotes::Silent;
  // Shell patterns (fnmatch) of directory names that are not walked: the directories named on
  // the command line by their last name, and with -r every directory below them by its name.
  std::vector<std::string> excluded_directories;
  // The format, which macros, and their code page.
  RecordForm records;
};

enum class ArchiveOutcome {
  Listed,        // a macro was listed and nothing failed
  NothingFound,  // no macro was found and nothing failed
  Failed,        // a file or directory could not be read (or memory ran out)
};

// Lists every macro the paths hold to `out`; each file or directory that cannot be read is one
// line on standard error and the listing goes on.
ArchiveOutcome ListArchive(const ArchiveRequest& request, ByteSink& out);

}  // namespace kirvo
