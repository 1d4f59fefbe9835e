#include "dos/find.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "dos/drive.hpp"
#include "dos/names.hpp"
#include "host/file_system.hpp"

namespace kirvo {
namespace {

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

void FillDetails(FindRecord& record, const DosEntryDetails& details) {
  record.bytes[FindRecord::kAttribute] = details.attributes;
  PutWord(record, FindRecord::kTime, details.stamp.time);
  PutWord(record, FindRecord::kDate, details.stamp.date);
  PutDoubleWord(record, FindRecord::kSize, details.size);
}

// What a record shows of an entry the host cannot tell more about: what the listing told.
DosEntryDetails ListedDetails(std::uint8_t attributes) {
  return {attributes, PackDosTimestamp(1980, 1, 1, 0, 0, 0), 0};
}

void FillEntry(FindRecord& record, const DosEntryDetails& details, std::string_view name) {
  FillDetails(record, details);
  std::uint8_t* field = record.bytes.data() + FindRecord::kName;
  std::memset(field, 0, 13);
  // A counting search leaves the name out (and has no bytes to copy).
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 12), field);
}

}  // namespace

std::uint16_t FindServices::CriticalError(std::uint8_t code) {
  // The handler's answer cannot mend a failed look at the host.
  if (handler_ != nullptr) handler_->OnCriticalError(code);
  return NumberOf(DosError::FailOnCritical);
}

DosStatus FindServices::Fail(DosFailure failure) {
  if (const std::optional<std::uint8_t> code = CriticalCodeOf(failure.error)) {
    return {CriticalError(*code), failure.host_error};
  }
  return {NumberOf(failure.error), failure.host_error};
}

std::optional<std::uint8_t> FindServices::TakeInjectedFault() {
  if (!fault_) return std::nullopt;
  if (fault_->finds_before > 0) {
    --fault_->finds_before;
    return std::nullopt;
  }
  const std::uint8_t code = fault_->code;
  fault_.reset();
  return code;
}

// Fills the record with the first match at or after the record's position. 0, or the error.
DosStatus FindServices::Advance(Search& search, FindRecord& record) {
  DosSnapshot& directory = *search.directory;
  const std::size_t entries = directory.Size();
  std::uint32_t position = GetDoubleWord(record, kPosition);
  if (!search.with_dots) position = std::max(position, kFirstEntry);
  for (; position < kFirstEntry; ++position) {
    const std::string_view dots = position == 0 ? "." : "..";
    if (!MatchesDosPattern(search.pattern, SplitDosName(dots))) continue;
    const DosResult<DosEntryDetails> found = drive_.DotDetailsOf(directory, dots);
    if (!found.Ok() && IsCritical(found.Error())) return Fail(found.Failure());
    FillEntry(record, found.Ok() ? found.Value() : ListedDetails(kAttrDirectory), dots);
    PutDoubleWord(record, kPosition, position + 1);
    search.current = search.completed = position + 1;
    return {};
  }
  if (search.unnamed) {
    const DosExtensionFilter matched = DosExtensionFilter::MatchedBy(search.pattern);
    for (std::size_t index = position - kFirstEntry; index < entries; ++index) {
      if ((directory.SearchAttributesAt(index) & kFilteredBits & ~search.mask) != 0) continue;
      if (!matched.Keeps(directory.ExtensionKeyAt(index))) continue;
      FillEntry(record, {directory.SearchAttributesAt(index), {}, 0}, {});
      search.current = static_cast<std::uint32_t>(index + 1 + kFirstEntry);
      PutDoubleWord(record, kPosition, search.current);
      return {};
    }
    PutDoubleWord(record, kPosition, static_cast<std::uint32_t>(entries + kFirstEntry));
    return {NumberOf(DosError::NoMoreFiles)};
  }
  // Entries without a DOS name yet are of extensions the pattern cannot match.
  const std::span<const std::uint32_t> named = directory.NamedEntries();
  for (auto next = std::lower_bound(named.begin(), named.end(), position - kFirstEntry);
       next != named.end(); ++next) {
    const std::size_t index = *next;
    const DosFields* name = directory.DosFieldsAt(index);
    if ((directory.SearchAttributesAt(index) & kFilteredBits & ~search.mask) != 0) continue;
    if (!MatchesDosPattern(search.pattern, *name)) continue;
    FillEntry(record, {directory.SearchAttributesAt(index), {}, 0}, DosName(*name).View());
    search.current = static_cast<std::uint32_t>(index + 1 + kFirstEntry);
    PutDoubleWord(record, kPosition, search.current);
    return {};
  }
  PutDoubleWord(record, kPosition, static_cast<std::uint32_t>(entries + kFirstEntry));
  return {NumberOf(DosError::NoMoreFiles)};
}

DosStatus FindServices::StartSearch(const SpelledPath& spec, std::uint16_t mask, FindUse use,
                                    FindRecord& record) {
  const DosSpecParts parts = SplitDosSpec(spec.Dos());
  DosResult<std::string> resolved = drive_.ResolveDirectory(spec.Prefix(parts.directory.size()));
  if (!resolved.Ok()) return Fail(resolved.Failure());
  if (spec.Dos().size() >= HostPathLimit()) return {NumberOf(DosError::PathNotFound)};
  if (parts.name.empty()) return {NumberOf(DosError::NoMoreFiles)};
  std::optional<DosFields> pattern = ParseDosPattern(parts.name);
  // A name without wildcards may be a host name as typed, which no DOS reading could find.
  const std::string_view typed_name = spec.From(parts.directory.size()).Typed();
  const bool as_typed = typed_name.find_first_of("*?") == std::string_view::npos;
  if (!pattern && !as_typed) return {NumberOf(DosError::FileNotFound)};

  // The search keeps the extensions its pattern matches, and that of a file named as typed.
  DosExtensionFilter keep;
  if (pattern) keep = DosExtensionFilter::MatchedBy(*pattern);
  if (as_typed) {
    const DosExtensionFilter own = DosExtensionFilter::Exactly(DosExtensionKeyOf(typed_name));
    if (!pattern) {
      keep = own;
    } else if (!keep.Covers(own)) {
      keep = DosExtensionFilter{};
    }
  }
  // A name part that matches every name lists every file of the matched extensions that the
  // mask lets through: with no hidden files or directories let in, every regular file kept.
  const bool every_name = pattern && std::all_of(pattern->begin(), pattern->begin() + kDosBaseSize,
                                                 [](char c) { return c == '?'; });
  const bool every_kept_file = every_name && (mask & (kAttrHidden | kAttrDirectory)) == 0;
  DosResult<DosSnapshot*> read = drive_.SnapshotOf(
      resolved.Value(), keep, every_kept_file ? SearchListing::EveryKeptFile : SearchListing::Some);
  if (!read.Ok()) {
    if (!pattern) return {NumberOf(DosError::FileNotFound)};
    return Fail(AsPathError(read.Failure()));
  }
  Search search;
  search.directory = read.Value();
  if (as_typed) {
    if (const std::optional<std::size_t> file =
            drive_.FileNamedAsTyped(*search.directory, typed_name)) {
      // That file alone: its own DOS name is the pattern, and no other entry has it.
      DosFields extension{'?', '?', '?', '?', '?', '?', '?', '?', ' ', ' ', ' '};
      const DosExtension own = DosExtensionOf(typed_name);
      std::copy(own.begin(), own.end(), extension.begin() + kDosBaseSize);
      search.directory->NameEntriesMatching(extension);
      if (const DosFields* name = search.directory->DosFieldsAt(*file)) pattern = *name;
    }
  }
  if (!pattern) return {NumberOf(DosError::FileNotFound)};
  search.unnamed = use == FindUse::Counting && every_name;
  if (!search.unnamed) search.directory->NameEntriesMatching(*pattern);
  search.pattern = *pattern;
  search.mask = static_cast<std::uint8_t>(mask);
  search.with_dots = (search.mask & kAttrDirectory) != 0 && !search.directory->IsRoot();
  search.number = next_number_++;
  record.bytes[kDriveByte] = kDriveC;
  std::memcpy(record.bytes.data() + kTemplate, search.pattern.data(), search.pattern.size());
  record.bytes[kMaskByte] = search.mask;
  PutDoubleWord(record, kSearchNumber, search.number);
  PutDoubleWord(record, kPosition, search.with_dots ? 0 : kFirstEntry);

  const DosStatus status = Advance(search, record);
  if (status.number == 0) searches_.insert_or_assign(&record, search);
  return status;
}

DosStatus FindServices::FindFirst(const SpelledPath& spec, std::uint16_t mask, FindUse use) {
  FindRecord& record = CurrentRecord();
  searches_.erase(&record);  // a new search on a record ends the old one
  // An injected fault is the emulated device's: the host gave no reason.
  if (const std::optional<std::uint8_t> code = TakeInjectedFault()) return {CriticalError(*code)};
  try {
    return StartSearch(spec.Prefix(spec.Dos().find('\0')), mask, use, record);
  } catch (const std::bad_alloc&) {
    return {NumberOf(DosError::NotEnoughMemory)};
  }
}

DosStatus FindServices::FindNext() {
  FindRecord& record = CurrentRecord();
  if (const std::optional<std::uint8_t> code = TakeInjectedFault()) return {CriticalError(*code)};
  auto it = searches_.find(&record);
  if (it == searches_.end() || GetDoubleWord(record, kSearchNumber) != it->second.number) {
    return {NumberOf(DosError::NoMoreFiles)};
  }
  return Advance(it->second, record);
}

const FindServices::Search* FindServices::SearchOn(const FindRecord& record) const {
  auto it = searches_.find(&record);
  if (it == searches_.end() || GetDoubleWord(record, kSearchNumber) != it->second.number) {
    return nullptr;
  }
  return &it->second;
}

std::optional<DosEntryRef> FindServices::EntryOf(const FindRecord& record) const {
  const Search* search = SearchOn(record);
  if (search == nullptr || search->current <= kFirstEntry) return std::nullopt;
  const std::size_t index = search->current - 1 - kFirstEntry;
  if (index >= search->directory->Size()) return std::nullopt;
  return DosEntryRef{search->directory, static_cast<std::uint32_t>(index)};
}

void FindServices::CompleteRecord(FindRecord& record) {
  auto it = searches_.find(&record);
  if (it == searches_.end() || GetDoubleWord(record, kSearchNumber) != it->second.number) return;
  Search& search = it->second;
  // The entry the record holds, also after a find past the last one.
  const std::uint32_t position = search.current;
  if (position <= kFirstEntry || search.completed == position) return;
  const std::size_t index = position - 1 - kFirstEntry;
  if (index >= search.directory->Size()) return;
  // Listed but not examinable (gone since, behind a refusal, a device fault): what the listing
  // told. The find itself went well.
  const DosResult<DosEntryDetails> details = drive_.DetailsOf(*search.directory, index);
  FillDetails(record, details.Ok() ? details.Value()
                                   : ListedDetails(search.directory->SearchAttributesAt(index)));
  search.completed = position;
}

void FindServices::InjectDeviceFault(std::uint8_t critical_code, int finds_before) {
  fault_ = InjectedFault{critical_code, finds_before < 0 ? 0 : finds_before};
}

}  // namespace kirvo
