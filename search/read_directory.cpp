#include "search/read_directory.hpp"

#include <cstdint>

#include "search/dos_search.hpp"
#include "search/run_end.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

constexpr std::int16_t kOrdinaryFiles = 0;
constexpr std::int16_t kFileNotFound = 2;
constexpr std::int16_t kPathNotFound = 3;
constexpr std::int16_t kTooManyOpenFiles = 4;
constexpr std::int16_t kNotEnoughMemory = 8;

// Takes up to `count` names of the listing pass. Stops early when the directory has lost
// entries since it was counted, so no name is taken twice and none is empty.
int ListNames(std::string_view spec, int count, std::vector<std::string>& FileList) {
  std::int16_t err = 0;
  FindFirst(spec, kOrdinaryFiles, err);
  int taken = 0;
  while (taken < count && err == 0) {
    std::string name(12, ' ');
    int length = 0;
    GetName(name, length);
    FileList[static_cast<std::size_t>(taken++)] = std::string(RemoveTrailingBlanks(name));
    FindNext(err);
  }
  return taken;
}

}  // namespace

RunEnd ReadDirectory(const DirectoryRequest& request, OutputWriter& out, int& MatchCount,
                     std::vector<std::string>& FileList, std::optional<FileFailure>& failure) {
  std::int16_t err = 0;
  FileCount(request.FileSpec, kOrdinaryFiles, MatchCount, err);
  // The host ran out of what a search needs: that is no answer about the files.
  if (err == kTooManyOpenFiles || err == kNotEnoughMemory) {
    failure = FileFailure{FileOperation::Search, static_cast<DosError>(err)};
    return ExitStatus::Failure;
  }
  if (err == kFileNotFound) {
    return EndWithUsage(out, "File(s) not found", request.UsageLine, ExitStatus::NothingFound);
  }
  if (err == kPathNotFound) {
    out.Write("Directory not found ");
    return EndWithUsage(out, request.FilePath, request.UsageLine, ExitStatus::Failure);
  }
  if (MatchCount > static_cast<int>(FileList.size())) {
    out.Write("Too many files in directory");
    return ExitStatus::Failure;
  }
  if (MatchCount != 0) MatchCount = ListNames(request.FileSpec, MatchCount, FileList);
  if (MatchCount == 0) {
    return EndWithUsage(out, "Files not found", request.UsageLine, ExitStatus::NothingFound);
  }
  return kRunGoesOn;
}

}  // namespace kirvo
