// The list of matching files, and every search failure in the program's own words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/errors.hpp"
#include "search/run_end.hpp"
#include "text/output.hpp"

namespace kirvo {

struct DirectoryRequest {
  std::string_view FileSpec;
  std::string_view FilePath;
  std::string_view UsageLine;
};

// Counts the ordinary files matching the file spec, then lists that many names into
// FileList[0..MatchCount-1]; ends the run with its message when there is nothing to list or
// more than FileList holds. A search that the host cannot do for lack of memory or descriptors
// ends the run through `failure`, for the fatal report.
RunEnd ReadDirectory(const DirectoryRequest& request, OutputWriter& out, int& MatchCount,
                     std::vector<std::string>& FileList, std::optional<FileFailure>& failure);

}  // namespace kirvo
