#include "search/read_directory.hpp"

#include <cstdint>
#include <string>

#include "search/dos_search.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

constexpr std::int16_t kOrdinaryFiles = 0;

// Takes up to `count` names of the listing pass, each with its entry. Stops early when the
// directory has lost entries since it was counted, so no name is taken twice and none is empty.
int ListNames(DosSearch& search, const SpelledPath& spec, int count,
              std::vector<ListedFile>& FileList) {
  std::int16_t err = 0;
  search.FindFirst(spec, kOrdinaryFiles, err);
  int taken = 0;
  std::string name;
  while (taken < count && err == 0) {
    name.assign(12, ' ');
    int length = 0;
    search.GetName(name, length);
    ListedFile& listed = FileList[static_cast<std::size_t>(taken++)];
    listed.text.assign(RemoveTrailingBlanks(name));
    search.GetEntry(listed.entry);
    search.FindNext(err);
  }
  return taken;
}

}  // namespace

DirectoryResult ReadDirectory(const DirectoryRequest& request, DosSession& dos, int& MatchCount,
                              std::vector<ListedFile>& FileList) {
  DosSearch search(dos);
  const SpelledPath spec(request.FileSpec, request.TypedSpec);
  std::int16_t err = 0;
  int host_error = 0;
  search.FileCount(spec, kOrdinaryFiles, MatchCount, err, host_error);
  const auto error = static_cast<DosError>(err);
  // The host ran out of what a search needs: that is no answer about the files.
  if (error == DosError::TooManyOpenFiles || error == DosError::NotEnoughMemory) {
    return {SearchOutcome::HostExhausted, error, host_error};
  }
  if (error == DosError::FileNotFound) return {SearchOutcome::FileNotFound};
  if (error == DosError::PathNotFound) return {SearchOutcome::PathNotFound};
  if (MatchCount > static_cast<int>(FileList.size())) return {SearchOutcome::TooManyFiles};
  if (MatchCount != 0) MatchCount = ListNames(search, spec, MatchCount, FileList);
  if (MatchCount != 0) return {SearchOutcome::Listed};
  // "Files not found" for every other ending; only an empty directory is a good run.
  if (error == DosError::None) return {SearchOutcome::NothingFound};
  if (error == DosError::InvalidDrive) return {SearchOutcome::InvalidDrive, error};
  return {SearchOutcome::Unreadable, error, host_error};
}

}  // namespace kirvo
