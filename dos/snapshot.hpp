// One host directory as this run sees it: its entries as one reading delivered them, each with
// its host name, its kind, and its DOS name, given one DOS extension at a time when a search
// or a lookup first needs that extension. A snapshot holds no descriptor open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/names.hpp"

namespace kirvo {

enum class DosEntryKind : std::uint8_t { File, Directory };

// Packed DOS time and date; years outside 1980–2107 are held at the nearest end.
struct DosTimestamp {
  std::uint16_t time = 0;  // bits 11–15 hours, 5–10 minutes, 0–4 seconds÷2
  std::uint16_t date = 0;  // bits 9–15 year−1980, 5–8 month, 0–4 day
};
DosTimestamp PackDosTimestamp(int year, int month, int day, int hour, int minute, int second);

// Attribute bits of a directory entry.
inline constexpr std::uint8_t kAttrReadOnly = 1;
inline constexpr std::uint8_t kAttrHidden = 2;
inline constexpr std::uint8_t kAttrSystem = 4;
inline constexpr std::uint8_t kAttrVolume = 8;
inline constexpr std::uint8_t kAttrDirectory = 16;
inline constexpr std::uint8_t kAttrArchive = 32;

// What a find record tells of an entry besides its name.
struct DosEntryDetails {
  std::uint8_t attributes = 0;
  DosTimestamp stamp;
  std::uint32_t size = 0;
};

// Where a host directory is, and which directory it was when it was read.
struct HostDirectoryIdentity {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The root, also where the path does not say so (a current directory that is the root).
  bool root = false;
};

// The DOS extension a host name will have, as one number (three bytes, the first highest).
std::uint32_t DosExtensionKeyOf(std::string_view host_name);

// Which DOS extensions a snapshot keeps the entries of: those that agree with `key` on the bytes
// that `mask` selects; the default keeps every extension. Since aliases never cross extensions,
// the entries of a kept extension get the names they would get in the whole directory.
struct DosExtensionFilter {
  std::uint32_t key = 0;
  std::uint32_t mask = 0;

  // The extensions that the pattern's extension field matches.
  static DosExtensionFilter MatchedBy(const DosFields& pattern);
  // The one extension of this key.
  static DosExtensionFilter Exactly(std::uint32_t extension_key) {
    return {extension_key, 0xFFFFFF};
  }
  bool Keeps(std::uint32_t extension_key) const { return (extension_key & mask) == key; }
  // Every extension that `other` keeps, this one keeps too.
  bool Covers(const DosExtensionFilter& other) const {
    return (mask & ~other.mask) == 0 && (other.key & mask) == key;
  }
};

class DosSnapshot {
 public:
  explicit DosSnapshot(HostDirectoryIdentity identity, DosExtensionFilter keep = {});

  // Adds an entry while the directory is read, unless its extension is not kept; false when the
  // names outgrow 4 GiB.
  [[nodiscard]] bool Add(std::string_view host_name, DosEntryKind kind);
  // What the snapshot keeps of its directory.
  const DosExtensionFilter& Kept() const { return keep_; }

  const HostDirectoryIdentity& Identity() const { return identity_; }
  const std::string& HostPath() const { return identity_.path; }
  bool IsRoot() const { return identity_.root || identity_.path == "/"; }

  std::size_t Size() const { return size_; }
  std::string_view HostNameAt(std::size_t index) const {
    const Entry& entry = At(index);
    return {NameAt(entry.name_start), entry.name_size};
  }
  const char* ZeroTerminatedNameAt(std::size_t index) const { return NameAt(At(index).name_start); }
  DosEntryKind KindAt(std::size_t index) const { return At(index).kind; }
  // Hidden and directory bits, known from the name and the listing alone.
  std::uint8_t SearchAttributesAt(std::size_t index) const { return At(index).search_attributes; }
  // The entry's DOS extension as DosExtensionKeyOf gives it, known before any name is given.
  std::uint32_t ExtensionKeyAt(std::size_t index) const { return At(index).extension_key; }

  // Gives DOS names to the entries of every DOS extension that the pattern's extension field
  // matches, so that each entry the pattern can match has its name.
  void NameEntriesMatching(const DosFields& pattern);
  // The entry's DOS name, or nothing when its extension has not been named yet (or, in the
  // unreachable case that every alias of its shape is taken, never).
  const DosFields* DosFieldsAt(std::size_t index) const {
    const std::uint32_t slot = At(index).dos_slot;
    return slot == kUnnamed ? nullptr : &dos_names_[slot];
  }

  // The entries that have their DOS names, in directory order: the only ones a search can
  // return.
  std::span<const std::uint32_t> NamedEntries() const { return named_entries_; }

  // The entry with exactly this DOS name ("NAME.EXT" or "NAME", uppercase).
  std::optional<std::size_t> IndexOfDosName(std::string_view dos_name);

 private:
  static constexpr std::uint32_t kUnnamed = UINT32_MAX;

  // Every field is written when the entry is added: a chunk's entries are not written before,
  // so that the pages beyond the last entry are never touched.
  struct Entry {
    std::uint32_t name_start;
    std::uint32_t dos_slot;
    // The DOS extension the entry's name will have, as a number: taken while the name is at
    // hand, so that naming does not read every name again.
    std::uint32_t extension_key;
    std::uint16_t name_size;
    DosEntryKind kind;
    std::uint8_t search_attributes;
  };

  // Entries and names are kept in chunks that never move: memory follows the entries, and
  // nothing is copied again, or touched twice, while the directory is read.
  static constexpr std::size_t kEntryChunk = 4096;
  static constexpr std::size_t kNameChunkBits = 16;
  static constexpr std::size_t kNameChunk = std::size_t{1} << kNameChunkBits;

  const Entry& At(std::size_t index) const {
    return entry_chunks_[index / kEntryChunk][index % kEntryChunk];
  }
  Entry& At(std::size_t index) { return entry_chunks_[index / kEntryChunk][index % kEntryChunk]; }
  const char* NameAt(std::uint32_t start) const {
    return name_chunks_[start >> kNameChunkBits].get() + (start & (kNameChunk - 1));
  }

  bool IsNamed(std::uint32_t extension_key) const;
  void IndexDosNames();
  void IndexByDosName();

  HostDirectoryIdentity identity_;
  DosExtensionFilter keep_;
  std::vector<std::unique_ptr<Entry[]>> entry_chunks_;
  std::size_t size_ = 0;
  // Host names back to back, each followed by a zero byte; a name never spans two chunks.
  std::vector<std::unique_ptr<char[]>> name_chunks_;
  std::size_t name_chunk_used_ = kNameChunk;
  std::vector<DosFields> dos_names_;  // of the named entries, by their slot
  std::vector<std::uint32_t> named_;  // extensions whose entries have their names, sorted keys
  bool all_named_ = false;
  std::vector<std::uint32_t> named_entries_;
  // Open-addressing table of entry indices by DOS name, over the named entries; empty until a
  // lookup by name needs it after the last naming.
  std::vector<std::uint32_t> by_dos_name_;
};

}  // namespace kirvo
