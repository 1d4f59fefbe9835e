#include "dos/snapshot.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace kirvo {
namespace {

// Marks a free slot in by_dos_name_, where 0 is a valid entry index.
constexpr std::uint32_t kNoEntry = std::numeric_limits<std::uint32_t>::max();

std::uint32_t KeyOf(const DosExtension& extension) {
  // TXT becomes 0x545854. The unsigned casts stop a byte above 127 from sign-extending over the
  // others.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(extension[0])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(extension[1])) << 8 |
         static_cast<unsigned char>(extension[2]);
}

DosExtension ExtensionField(const DosFields& fields) {
  return {fields[kDosBaseSize], fields[kDosBaseSize + 1], fields[kDosBaseSize + 2]};
}

}  // namespace

DosTimestamp PackDosTimestamp(int year, int month, int day, int hour, int minute, int second) {
  // Midnight on 1 January 1980: month and day count from 1, so an all-zero date would not be a
  // valid one.
  if (year < 1980) return {0, (1 << 5) | 1};
  // 23:59:58 on 31 December 2107; 127 is the most that the 7 year bits hold, and 29 stands for 58
  // seconds.
  if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  // Month, day and time are not range-checked, so an excess would spill into neighbouring bits.
  // 1994-07-15 13:45:30 gives time 0x6DAF and date 0x1CEF.
  auto time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  auto date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  return {time, date};
}

std::uint32_t DosExtensionKeyOf(std::string_view host_name) {
  return KeyOf(DosExtensionOf(host_name));
}

DosExtensionFilter DosExtensionFilter::MatchedBy(const DosFields& pattern) {
  const DosExtension wanted = ExtensionField(pattern);
  DosExtensionFilter filter;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::uint32_t shift = 8 * static_cast<std::uint32_t>(wanted.size() - 1 - i);
    if (wanted[i] == '?') continue;
    filter.key |= static_cast<std::uint32_t>(static_cast<unsigned char>(wanted[i])) << shift;
    filter.mask |= 0xFFu << shift;
  }
  return filter;
}

DosSnapshot::DosSnapshot(HostDirectoryIdentity identity, DosExtensionFilter keep)
    : identity_(std::move(identity)), keep_(keep) {}

bool DosSnapshot::Add(std::string_view host_name, DosEntryKind kind) {
  const std::uint32_t extension_key = KeyOf(DosExtensionOf(host_name));
  if (!keep_.Keeps(extension_key)) return true;
  if (host_name.size() >= kNameChunk) return false;
  if (name_chunk_used_ + host_name.size() + 1 > kNameChunk) {
    // 2^16 chunks of 64 KiB: the 4 GiB that a 32-bit start can reach.
    if (name_chunks_.size() == std::size_t{1} << (32 - kNameChunkBits)) return false;
    name_chunks_.emplace_back(new char[kNameChunk]);
    name_chunk_used_ = 0;
  }
  if (size_ % kEntryChunk == 0) entry_chunks_.emplace_back(new Entry[kEntryChunk]);

  const auto start =
      static_cast<std::uint32_t>((name_chunks_.size() - 1) << kNameChunkBits | name_chunk_used_);
  char* name = name_chunks_.back().get() + name_chunk_used_;
  std::memcpy(name, host_name.data(), host_name.size());
  name[host_name.size()] = '\0';
  name_chunk_used_ += host_name.size() + 1;

  Entry& entry = At(size_++);
  entry.name_start = start;
  entry.dos_slot = kUnnamed;
  entry.name_size = static_cast<std::uint16_t>(host_name.size());
  entry.kind = kind;
  entry.extension_key = extension_key;
  entry.search_attributes = kind == DosEntryKind::Directory ? kAttrDirectory : kAttrArchive;
  if (IsHiddenHostName(host_name)) entry.search_attributes |= kAttrHidden;
  return true;
}

// The binary search relies on named_ staying sorted.
bool DosSnapshot::IsNamed(std::uint32_t extension_key) const {
  return all_named_ || std::binary_search(named_.begin(), named_.end(), extension_key);
}

void DosSnapshot::NameEntriesMatching(const DosFields& pattern) {
  const DosExtension wanted = ExtensionField(pattern);
  const bool exact = std::find(wanted.begin(), wanted.end(), '?') == wanted.end();
  if (IsNamed(KeyOf(wanted))) return;  // also every pattern without `?` named before

  // The entries of the extensions still to name, by extension, in directory order within one.
  // Every entry of the directory comes by here, so the test is kept to a few instructions.
  // They are counted first, so that each list below is made once at its size: a list grown by
  // doubling would keep up to twice its room, and the copies it left behind, at the run's peak.
  const DosExtensionFilter matched = DosExtensionFilter::MatchedBy(pattern);
  const bool some_named = !named_.empty();
  const auto to_name = [&](const Entry& entry) {
    return entry.dos_slot == kUnnamed && matched.Keeps(entry.extension_key) &&
           !(some_named && IsNamed(entry.extension_key));
  };
  std::size_t count = 0;
  bool one_extension = true;
  std::uint32_t first_key = 0;
  for (std::uint32_t i = 0; i < size_; ++i) {
    const Entry& entry = At(i);
    if (!to_name(entry)) continue;
    if (count++ == 0) first_key = entry.extension_key;
    one_extension = one_extension && entry.extension_key == first_key;
  }
  // Extension key and entry of each, sorted. Where every entry is to be named and all have one
  // extension (a snapshot kept for one extension, named once), the entries are their own list.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
  const bool every_entry = count == size_ && one_extension;
  if (!every_entry) {
    pending.reserve(count);
    for (std::uint32_t i = 0; i < size_; ++i) {
      const Entry& entry = At(i);
      if (to_name(entry)) pending.emplace_back(entry.extension_key, i);
    }
    std::sort(pending.begin(), pending.end());
  }
  const auto entry_at = [&](std::size_t k) {
    return every_entry ? static_cast<std::uint32_t>(k) : pending[k].second;
  };
  const auto key_at = [&](std::size_t k) { return every_entry ? first_key : pending[k].first; };

  // The host names of one extension's entries, read where the snapshot keeps them.
  struct Group {
    const DosSnapshot* snapshot;
    // Its entries, or, without a list, the entries `first`, `first` + 1 and so on.
    const std::pair<std::uint32_t, std::uint32_t>* entries;
    std::uint32_t first;
  };
  const auto name_at = [](const void* context, std::size_t index) {
    const Group& group = *static_cast<const Group*>(context);
    return group.snapshot->HostNameAt(group.entries != nullptr
                                          ? group.entries[index].second
                                          : group.first + static_cast<std::uint32_t>(index));
  };
  std::vector<std::uint32_t> newly_named;  // ascending, as the keys are
  for (std::size_t begin = 0; begin < count;) {
    std::size_t end = begin;
    const std::uint32_t key = key_at(begin);
    while (end < count && key_at(end) == key) ++end;
    const Group group{this, every_entry ? nullptr : pending.data() + begin,
                      static_cast<std::uint32_t>(begin)};
    std::vector<DosFields> fields = AssignDosFields(HostNameSource{end - begin, name_at, &group});
    if (dos_names_.empty() && end == count &&
        std::find(fields.begin(), fields.end(), kNoDosName) == fields.end()) {
      // The last extension of a first naming, each of its entries named (all but never): its
      // names become the table as they are, without a second copy at the run's peak.
      for (std::size_t k = 0; k < fields.size(); ++k) {
        At(entry_at(begin + k)).dos_slot = static_cast<std::uint32_t>(k);
      }
      dos_names_ = std::move(fields);
      newly_named.push_back(key);
      break;
    }
    // Exact on a first naming; a directory named one extension at a time still grows by half.
    const std::size_t names_needed = dos_names_.size() + (count - begin);
    if (names_needed > dos_names_.capacity()) {
      dos_names_.reserve(std::max(names_needed, dos_names_.capacity() + dos_names_.capacity() / 2));
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (fields[k] == kNoDosName) continue;
      At(entry_at(begin + k)).dos_slot = static_cast<std::uint32_t>(dos_names_.size());
      dos_names_.push_back(fields[k]);
    }
    newly_named.push_back(key);
    begin = end;
  }
  // An exact extension counts as named also when no entry has it.
  if (exact && newly_named.empty()) newly_named.push_back(KeyOf(wanted));
  std::vector<std::uint32_t> merged;
  merged.reserve(named_.size() + newly_named.size());
  std::merge(named_.begin(), named_.end(), newly_named.begin(), newly_named.end(),
             std::back_inserter(merged));
  named_ = std::move(merged);
  if (wanted == DosExtension{'?', '?', '?'}) all_named_ = true;
  if (count != 0) IndexDosNames();
}

void DosSnapshot::IndexDosNames() {
  named_entries_.clear();
  named_entries_.reserve(dos_names_.size());
  for (std::uint32_t i = 0; i < size_; ++i) {
    if (At(i).dos_slot != kUnnamed) named_entries_.push_back(i);
  }
  // The table by name is made again when a lookup first needs it: a search never does.
  by_dos_name_.clear();
  by_dos_name_.shrink_to_fit();
}

void DosSnapshot::IndexByDosName() {
  std::size_t slots = 2;
  while (slots < 2 * named_entries_.size()) slots *= 2;
  by_dos_name_.assign(slots, kNoEntry);
  for (const std::uint32_t i : named_entries_) {
    std::size_t slot = HashDosFields(*DosFieldsAt(i)) & (slots - 1);
    while (by_dos_name_[slot] != kNoEntry) slot = (slot + 1) & (slots - 1);
    by_dos_name_[slot] = i;
  }
}

std::optional<std::size_t> DosSnapshot::IndexOfDosName(std::string_view dos_name) {
  const DosFields fields = SplitDosName(dos_name);
  // Only the exact form that an entry's name has can name it.
  if (DosName(fields).View() != dos_name) return std::nullopt;
  NameEntriesMatching(fields);
  if (named_entries_.empty()) return std::nullopt;
  if (by_dos_name_.empty()) IndexByDosName();
  const std::size_t mask = by_dos_name_.size() - 1;
  for (std::size_t slot = HashDosFields(fields) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t index = by_dos_name_[slot];
    if (index == kNoEntry) return std::nullopt;
    if (*DosFieldsAt(index) == fields) return index;
  }
}

}  // namespace kirvo
