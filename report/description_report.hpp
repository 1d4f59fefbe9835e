// The report: one line per macro among the listed files, with heading and closing line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/errors.hpp"
#include "dos/listed_file.hpp"
#include "dos/session.hpp"
#include "text/output.hpp"

namespace kirvo {

struct ReportRequest {
  int MatchCount;
  // Entries after ordering: "MEMO.WPM", "SIGNOFF.   ", "A.B  " (padded extension), each with
  // the directory entry the search found, which is the file opened.
  const std::vector<ListedFile>& FileList;
  bool HpMode;
  bool SuppressHeader;
};

// Writes the report and counts the macros it lists into MacroCount; a listed file that cannot
// be opened or read stops the report at once and comes back as the failure (no closing line,
// no form feed written).
std::optional<FileFailure> ReportDescriptions(const ReportRequest& request, DosSession& dos,
                                              OutputWriter& out, int& MacroCount);

// How an entry is shown: its name, and its extension of at most 3 characters.
struct DisplayParts {
  std::string_view name;
  std::string_view extension;
};
DisplayParts DisplayPartsOf(std::string_view entry);

}  // namespace kirvo
