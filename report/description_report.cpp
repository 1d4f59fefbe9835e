/*
 * Goes through the ordered list once, reading each file's head and writing a line for those that
 * IsMacro accepts. The macro count doubles as state: its first step from zero triggers the
 * heading, and a count still at zero at the end picks the closing message. A file that fails to
 * open or read ends the walk with the failure.
 */
#include "report/description_report.hpp"

#include <algorithm>
#include <cstddef>

#include "report/macro_head.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

// HP PCL: reset, left margin column 7, top margin 5 lines, text length 55 lines, 10 pitch.
constexpr std::string_view kPrinterSetUp =
    "\x1b"
    "E\x1b&a7L\x1b&l5E\x1b&l55F\x1b&k0S";
constexpr std::string_view kHeading = "FILENAME        MACRO DESCRIPTION";
constexpr std::string_view kRule = "------------    ---------------------------------------";
static_assert(kPrinterSetUp.size() == 23);
constexpr std::string_view kNoMacros = "No macros found";
constexpr std::string_view kFormFeed = "\f";

// Counted from 1, column 14 plus the three blanks of kGap puts the description at column 17, where
// the second field of kHeading and kRule begins.
constexpr int kExtensionColumn = 10;
constexpr int kGapColumn = 14;
constexpr std::string_view kGap = "   ";

void WriteHeading(const ReportRequest& request, OutputWriter& out) {
  if (request.HpMode) out.WritePrinterControl(kPrinterSetUp);
  if (!request.SuppressHeader) {
    out.WriteLine(kHeading);
    out.WriteLine(kRule);
  }
}

void WriteReportLine(std::string_view entry, std::string_view description, OutputWriter& out) {
  const DisplayParts parts = DisplayPartsOf(entry);
  out.Write(parts.name);
  out.PadToColumn(kExtensionColumn);
  out.Write(parts.extension);
  out.PadToColumn(kGapColumn);
  out.Write(kGap);
  out.WriteLine(description);
}

}  // namespace

// Positions here count from 1, and 0 means no dot. "MEMO.WPM" has its dot at 5, giving characters
// 1 to 4 and then three from 6. Both parts are views, so the entry's text must outlive them.
DisplayParts DisplayPartsOf(std::string_view entry) {
  const std::string_view trimmed = RemoveTrailingBlanks(entry);
  const std::size_t dot = FindText(trimmed, ".");
  if (dot == 0) return {trimmed, {}};
  return {Mid(trimmed, 1, dot - 1), Mid(trimmed, dot + 1, 3)};
}

std::optional<FileFailure> ReportDescriptions(const ReportRequest& request, DosSession& dos,
                                              OutputWriter& out, int& MacroCount) {
  // Only entries the list really holds can be listed, whatever the count says.
  const std::size_t count =
      std::min(static_cast<std::size_t>(std::max(request.MatchCount, 0)), request.FileList.size());
  MacroCount = 0;
  MacroHead head{};
  for (std::size_t i = 0; i < count; ++i) {
    const ListedFile& listed = request.FileList[i];
    // Open, read, close: the file is closed again before the next one is opened.
    {
      DosResult<DosFile> file = dos.GetDrive().OpenListedFile(listed.entry);
      if (!file.Ok()) {
        // MacroCount keeps the macros listed before the failure.
        return FileFailure{FileOperation::Open, file.Error(), listed.entry, file.HostReason()};
      }
      const DosResult<std::size_t> read = file.Value().ReadHead(head);
      if (!read.Ok()) {
        return FileFailure{FileOperation::Read, read.Error(), listed.entry, read.HostReason()};
      }
    }
    if (!IsMacro(head)) continue;
    // The old value is tested, so only the first macro brings the heading.
    if (MacroCount++ == 0) WriteHeading(request, out);
    WriteReportLine(listed.text, MacroDescription(head), out);
  }

  if (MacroCount != 0) {
    out.WriteLine();
  } else {
    out.Write(kNoMacros);
  }
  if (request.HpMode) out.Write(kFormFeed);
  return std::nullopt;
}

}  // namespace kirvo
