#include "dos/find.hpp"

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "dos/drive.hpp"
#include "dos/names.hpp"

namespace kirvo {
namespace {

constexpr std::size_t kHostPathLimit = PATH_MAX;
constexpr std::uint8_t kFilteredBits = kAttrHidden | kAttrSystem | kAttrDirectory;

// Layout of the reserved bytes: drive, search template and mask as DOS keeps them, then the
// search's number and the position of the next entry to look at.
constexpr std::size_t kDriveByte = 0;
constexpr std::size_t kTemplate = 1;
constexpr std::size_t kMaskByte = 12;
constexpr std::size_t kSearchNumber = 13;
constexpr std::size_t kPosition = 17;
constexpr std::uint8_t kDriveC = 3;

// Positions 0 and 1 are "." and ".."; the directory's entries follow.
constexpr std::uint32_t kFirstEntry = 2;

struct Search {
  std::shared_ptr<DosDirectory> directory;
  DosFields pattern{};
  std::uint8_t mask = 0;
  bool with_dots = false;  // "." and ".." come first
  std::uint32_t number = 0;
};

struct InjectedFault {
  std::uint8_t code = 0;
  int finds_before = 0;
};

struct FindServices {
  FindRecord default_record;
  FindRecord* transfer = &default_record;
  CriticalErrorHandler handler = nullptr;
  std::optional<InjectedFault> fault;
  std::unordered_map<const FindRecord*, Search> searches;  // keyed by the record's address
  std::uint32_t next_number = 1;
};

FindServices& Services() {
  static FindServices services;
  return services;
}

FindRecord& CurrentRecord() {
  FindServices& services = Services();
  return services.transfer != nullptr ? *services.transfer : services.default_record;
}

void PutWord(FindRecord& record, std::size_t at, std::uint16_t value) {
  record.bytes[at] = static_cast<std::uint8_t>(value);
  record.bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutDoubleWord(FindRecord& record, std::size_t at, std::uint32_t value) {
  PutWord(record, at, static_cast<std::uint16_t>(value));
  PutWord(record, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t GetDoubleWord(const FindRecord& record, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | record.bytes[at + i];
  return value;
}

void FillEntry(FindRecord& record, const DosEntryDetails& details, std::string_view name) {
  record.bytes[FindRecord::kAttribute] = details.attributes;
  PutWord(record, FindRecord::kTime, details.stamp.time);
  PutWord(record, FindRecord::kDate, details.stamp.date);
  PutDoubleWord(record, FindRecord::kSize, details.size);
  std::uint8_t* field = record.bytes.data() + FindRecord::kName;
  std::memset(field, 0, 13);
  std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), 12));
}

std::uint16_t CriticalError(std::uint8_t code) {
  // The handler's answer cannot mend a failed reading of the host directory.
  if (CriticalErrorHandler handler = Services().handler) handler(code);
  return kErrFailOnCritical;
}

std::uint8_t CriticalCodeOf(int host_error) {
  return host_error == EIO ? kCriticalGeneralFailure : kCriticalDriveNotReady;
}

// True when this find is the one a test asked to fail.
std::optional<std::uint8_t> TakeInjectedFault() {
  std::optional<InjectedFault>& fault = Services().fault;
  if (!fault) return std::nullopt;
  if (fault->finds_before > 0) {
    --fault->finds_before;
    return std::nullopt;
  }
  std::uint8_t code = fault->code;
  fault.reset();
  return code;
}

std::uint16_t ErrorOfHost(int host_error) {
  if (IsDeviceFault(host_error)) return CriticalError(CriticalCodeOf(host_error));
  switch (host_error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case ENOMEM:
      return kErrNotEnoughMemory;
    default:
      return kErrAccessDenied;
  }
}

// Fills the record with the first match at or after the record's position. 0, or the error.
std::uint16_t Advance(Search& search, FindRecord& record) {
  DosDirectory& directory = *search.directory;
  const std::size_t entries = directory.Size();
  std::uint32_t position = GetDoubleWord(record, kPosition);
  if (!search.with_dots) position = std::max(position, kFirstEntry);
  for (; position < kFirstEntry; ++position) {
    std::string_view dots = position == 0 ? "." : "..";
    if (!MatchesDosPattern(search.pattern, SplitDosName(dots))) continue;
    DetailsResult found = position == 0 ? directory.OwnDetails() : directory.ParentDetails();
    if (found.host_error != 0) return CriticalError(CriticalCodeOf(found.host_error));
    FillEntry(record, found.details, dots);
    PutDoubleWord(record, kPosition, position + 1);
    return 0;
  }
  for (std::size_t index = position - kFirstEntry; index < entries; ++index) {
    if ((directory.SearchAttributesAt(index) & kFilteredBits & ~search.mask) != 0) continue;
    if (!MatchesDosPattern(search.pattern, directory.FieldsAt(index))) continue;
    DetailsResult found = directory.EntryDetails(index);
    if (found.host_error == ENOENT) continue;
    if (found.host_error != 0) {
      PutDoubleWord(record, kPosition, static_cast<std::uint32_t>(index + kFirstEntry));
      return CriticalError(CriticalCodeOf(found.host_error));
    }
    FillEntry(record, found.details, DosName(directory.FieldsAt(index)).View());
    PutDoubleWord(record, kPosition, static_cast<std::uint32_t>(index + 1 + kFirstEntry));
    return 0;
  }
  PutDoubleWord(record, kPosition, static_cast<std::uint32_t>(entries + kFirstEntry));
  return kErrNoMoreFiles;
}

std::uint16_t StartSearch(std::string_view spec, std::uint16_t mask, FindRecord& record) {
  DosSpecParts parts = SplitDosSpec(spec);
  ResolvedDirectory resolved = ResolveDosDirectory(parts.directory);
  switch (resolved.error) {
    case DosPathError::None:
      break;
    case DosPathError::InvalidDrive:
      return kErrInvalidDrive;
    case DosPathError::PathNotFound:
    case DosPathError::TooLong:
      return kErrPathNotFound;
    case DosPathError::AccessDenied:
      return kErrAccessDenied;
    case DosPathError::HostFailure:
      return ErrorOfHost(resolved.host_error);
  }
  if (spec.size() >= kHostPathLimit) return kErrPathNotFound;
  if (parts.name.empty()) return kErrNoMoreFiles;
  std::optional<DosFields> pattern = ParseDosPattern(parts.name);
  if (!pattern) return kErrFileNotFound;

  DirectoryRead read = CurrentDosDirectory(resolved.host_path);
  if (read.host_error != 0) return ErrorOfHost(read.host_error);

  FindServices& services = Services();
  Search search;
  search.directory = std::move(read.directory);
  search.pattern = *pattern;
  search.mask = static_cast<std::uint8_t>(mask);
  search.with_dots = (search.mask & kAttrDirectory) != 0 && !search.directory->IsRoot();
  search.number = services.next_number++;
  record.bytes[kDriveByte] = kDriveC;
  std::memcpy(record.bytes.data() + kTemplate, search.pattern.data(), search.pattern.size());
  record.bytes[kMaskByte] = search.mask;
  PutDoubleWord(record, kSearchNumber, search.number);
  PutDoubleWord(record, kPosition, search.with_dots ? 0 : kFirstEntry);

  std::uint16_t error = Advance(search, record);
  if (error == 0) services.searches.insert_or_assign(&record, std::move(search));
  return error;
}

}  // namespace

FindRecord* GetTransferAddress() {
  return Services().transfer;
}

void SetTransferAddress(FindRecord* record) {
  Services().transfer = record;
}

CriticalErrorHandler GetCriticalErrorHandler() {
  return Services().handler;
}

void SetCriticalErrorHandler(CriticalErrorHandler handler) {
  Services().handler = handler;
}

std::uint16_t FindFirstFile(std::string_view spec, std::uint16_t mask) {
  FindRecord& record = CurrentRecord();
  Services().searches.erase(&record);  // a new search on a record ends the old one
  if (std::optional<std::uint8_t> code = TakeInjectedFault()) return CriticalError(*code);
  return StartSearch(spec.substr(0, spec.find('\0')), mask, record);
}

std::uint16_t FindNextFile() {
  FindRecord& record = CurrentRecord();
  if (std::optional<std::uint8_t> code = TakeInjectedFault()) return CriticalError(*code);
  FindServices& services = Services();
  auto it = services.searches.find(&record);
  if (it == services.searches.end() || GetDoubleWord(record, kSearchNumber) != it->second.number) {
    return kErrNoMoreFiles;
  }
  std::uint16_t error = Advance(it->second, record);
  // A finished search lets go of its snapshot.
  if (error == kErrNoMoreFiles) services.searches.erase(it);
  return error;
}

void InjectDeviceFault(std::uint8_t critical_code, int finds_before) {
  Services().fault = InjectedFault{critical_code, finds_before < 0 ? 0 : finds_before};
}

}  // namespace kirvo
