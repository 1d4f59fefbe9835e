// The list of matching files, and how a search ended when there is nothing to list.
#pragma once

#include <string_view>
#include <vector>

#include "dos/errors.hpp"
#include "dos/listed_file.hpp"
#include "dos/session.hpp"

namespace kirvo {

inline constexpr int MaxFiles = 2500;

struct DirectoryRequest {
  std::string_view FileSpec;
  std::string_view TypedSpec;  // FileSpec as the user spelled it, case kept
};

// How the search ended, in the order the checks are made.
enum class SearchOutcome {
  Listed,         // MatchCount names are in FileList
  FileNotFound,   // the search said "file not found" (error 2)
  PathNotFound,   // a directory of the file spec is not there (error 3)
  TooManyFiles,   // more matches than FileList holds; MatchCount says how many
  NothingFound,   // the directory was read and nothing matched
  InvalidDrive,   // the file spec names a drive other than C:
  Unreadable,     // the directory could not be read: access denied, a device or I/O error
  HostExhausted,  // the host ran out of what a search needs (memory, descriptors)
};

struct DirectoryResult {
  SearchOutcome outcome = SearchOutcome::Listed;
  // For Unreadable and HostExhausted: the DOS error, and the host's reason (an errno value, 0
  // when the host gave none, as for a fault of the emulated device).
  DosError error = DosError::None;
  int host_error = 0;
};

// Counts the ordinary files matching the file spec, then lists that many into
// FileList[0..MatchCount-1], each with its directory entry. Writes nothing: the caller reports
// every outcome other than Listed.
DirectoryResult ReadDirectory(const DirectoryRequest& request, DosSession& dos, int& MatchCount,
                              std::vector<ListedFile>& FileList);

}  // namespace kirvo
