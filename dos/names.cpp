/*
 * Converts names between dotted text and a fixed form of 11 bytes, 8 for the base and 3 for the
 * extension, so that comparing, matching and hashing go byte by byte without looking for a dot.
 * Names enter through PlainDosFields, which refuses what does not fit, or SplitDosName, which cuts
 * it; patterns enter through ParseDosPattern, and DosName leads back to text. MatchesDosPattern
 * relies on both sides being uppercased and padded already. The rest cuts file specs, keeps two
 * spellings of a path in step, and sorts host entry types into DOS classes.
 */
#include "dos/names.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "text/text.hpp"

namespace kirvo {
namespace {

constexpr std::string_view kDosNameSpecials = "!#$%&'()-@^_`{}~";

// Which bytes a DOS name may hold, looked up rather than searched: every host name meets it.
constexpr std::array<bool, 256> kDosNameCharacters = [] {
  // Lowercase letters stay false, as do the dot, the blank and bytes from 128 up, so a byte must
  // go through UpperAscii before it is looked up here.
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
  for (char c : kDosNameSpecials) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
constexpr std::string_view kPatternForbidden = "+,;=[]|<>\":\\/";

bool IsDotEntry(std::string_view name) {
  return name == "." || name == "..";
}

// One field of a pattern: cut to `size`, `*` fills the rest with `?`, blank padded.
void FillPatternField(std::string_view part, char* field, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (i >= part.size()) {
      field[i] = ' ';
    } else if (part[i] == '*') {
      std::fill(field + i, field + size, '?');
      return;
    } else {
      field[i] = UpperAscii(part[i]);
    }
  }
}

void FillNameField(std::string_view part, char* field, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) field[i] = i < part.size() ? UpperAscii(part[i]) : ' ';
}

}  // namespace

// The fields of a host name that keeps its name as DOS name (valid once uppercased, not
// hidden), in one pass; nothing for any other name.
std::optional<DosFields> PlainDosFields(std::string_view name) {
  DosFields fields = kNoDosName;
  std::size_t base = 0;
  for (; base < name.size() && name[base] != '.'; ++base) {
    const char c = UpperAscii(name[base]);
    // The size is tested before the write: a ninth character would otherwise land in fields[8],
    // the first byte of the extension.
    if (base == kDosBaseSize || !kDosNameCharacters[static_cast<unsigned char>(c)]) {
      return std::nullopt;
    }
    fields[base] = c;
  }
  if (base == 0) return std::nullopt;  // also every hidden name
  if (base == name.size()) return fields;
  const std::string_view extension = name.substr(base + 1);
  // `NAME.` is refused, since its fields would be the same as those of `NAME`.
  if (extension.empty() || extension.size() > kDosExtensionSize) return std::nullopt;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    const char c = UpperAscii(extension[i]);
    if (!kDosNameCharacters[static_cast<unsigned char>(c)]) return std::nullopt;  // a dot, too
    fields[kDosBaseSize + i] = c;
  }
  return fields;
}

DosName::DosName(const DosFields& fields) {
  // DOS names hold no blanks, so the padding is all that trailing blanks can be.
  std::size_t base = kDosBaseSize;
  while (base > 0 && fields[base - 1] == ' ') --base;
  std::size_t extension = kDosExtensionSize;
  while (extension > 0 && fields[kDosBaseSize + extension - 1] == ' ') --extension;
  std::copy_n(fields.begin(), base, bytes_.begin());
  size_ = static_cast<std::uint8_t>(base);
  if (extension != 0) {
    // With a full base the dot lands at index 8 and the extension at 9 to 11, which just fills the
    // 12 bytes.
    bytes_[size_++] = '.';
    std::copy_n(fields.begin() + kDosBaseSize, extension, bytes_.begin() + size_);
    size_ = static_cast<std::uint8_t>(size_ + extension);
  }
}

std::uint64_t HashDosFields(const DosFields& fields) {
  std::uint64_t base = 0;
  std::uint32_t extension = 0;
  // The bytes are read in the host's byte order, so the hash can differ between machines. The
  // fourth byte of `extension` keeps the zero it was initialised with.
  std::memcpy(&base, fields.data(), kDosBaseSize);
  std::memcpy(&extension, fields.data() + kDosBaseSize, kDosExtensionSize);
  // The finaliser of splitmix64: every input bit moves the low bits that tables index by.
  std::uint64_t h = base ^ (std::uint64_t{extension} << 40 | extension) * 0x9E3779B97F4A7C15u;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9u;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBu;
  return h ^ (h >> 31);
}

bool IsDosNameCharacter(char c) {
  return kDosNameCharacters[static_cast<unsigned char>(c)];
}

bool IsValidDosName(std::string_view name) {
  return PlainDosFields(name).has_value();
}

// Accepts every name but may lose text: `LONGFILENAME.TEXT` becomes `LONGFILE` and `TEX`. A caller
// that needs an exact name turns the fields back through DosName and compares, as
// DosSnapshot::IndexOfDosName does.
DosFields SplitDosName(std::string_view name) {
  DosFields fields;
  if (IsDotEntry(name)) {
    FillNameField(name, fields.data(), kDosBaseSize);
    FillNameField({}, fields.data() + kDosBaseSize, kDosExtensionSize);
    return fields;
  }
  std::size_t dot = name.find('.');
  FillNameField(name.substr(0, dot), fields.data(), kDosBaseSize);
  FillNameField(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1),
                fields.data() + kDosBaseSize, kDosExtensionSize);
  return fields;
}

std::optional<DosFields> ParseDosPattern(std::string_view name_part) {
  // This has to precede the test for a leading dot, which would refuse both names.
  if (IsDotEntry(name_part)) return SplitDosName(name_part);
  if (!name_part.empty() && name_part.front() == '.') return std::nullopt;
  for (char c : name_part) {
    // Without the cast, bytes from 128 up would be negative where char is signed, and would be
    // refused as control bytes.
    if (c == ' ' || static_cast<unsigned char>(c) < 32) return std::nullopt;
    if (kPatternForbidden.find(c) != std::string_view::npos) return std::nullopt;
  }
  std::size_t dot = name_part.find('.');
  if (dot != std::string_view::npos && name_part.find('.', dot + 1) != std::string_view::npos)
    return std::nullopt;
  DosFields fields;
  FillPatternField(name_part.substr(0, dot), fields.data(), kDosBaseSize);
  // A pattern without a dot gets a blank extension, not a wildcard: `*` matches only names that
  // have no extension, while `*.*` matches all names.
  FillPatternField(dot == std::string_view::npos ? std::string_view() : name_part.substr(dot + 1),
                   fields.data() + kDosBaseSize, kDosExtensionSize);
  return fields;
}

bool MatchesDosPattern(const DosFields& pattern, const DosFields& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // `A?.TXT` matches both `A.TXT` and `AB.TXT`, but not `ABC.TXT`, whose third byte meets a
    // blank in the pattern.
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool IsHiddenHostName(std::string_view host_name) {
  return !host_name.empty() && host_name.front() == '.';
}

DosSpecParts SplitDosSpec(std::string_view spec) {
  std::size_t separator = spec.find_last_of("\\/");
  if (separator != std::string_view::npos) {
    // `C:\DIR\*.TXT` gives `C:\DIR\` and `*.TXT`; a spec that ends in a separator gives an empty
    // name.
    return {spec.substr(0, separator + 1), spec.substr(separator + 1)};
  }
  if (spec.size() >= 2 && spec[1] == ':') return {spec.substr(0, 2), spec.substr(2)};
  return {{}, spec};
}

// Both members are views, so the texts must outlive the object. Falling back to `dos` keeps the
// two in step, so that one offset cuts both at the same character.
SpelledPath::SpelledPath(std::string_view dos, std::string_view typed)
    : dos_(dos), typed_(EqualIgnoringAsciiCase(dos, typed) ? typed : dos) {}

SpelledPath SpelledPath::Prefix(std::size_t size) const {
  return SpelledPath(dos_.substr(0, size), typed_.substr(0, size));
}

SpelledPath SpelledPath::From(std::size_t start) const {
  // substr throws when its start lies past the end, so the start is held at the size and the
  // result is empty. Prefix needs no such limit, because substr shortens a count that is too
  // large.
  return SpelledPath(dos_.substr(std::min(start, dos_.size())),
                     typed_.substr(std::min(start, typed_.size())));
}

DosEntryClass DosClassOf(HostEntryType type) {
  switch (type) {
    case HostEntryType::Regular:
      return DosEntryClass::File;
    case HostEntryType::Directory:
      return DosEntryClass::Directory;
    case HostEntryType::Unknown:
      // The listing alone cannot settle this entry; the HostFileType found by looking at it goes
      // to the overload below, which always decides.
      return DosEntryClass::LookAtIt;
    case HostEntryType::Other:
      return DosEntryClass::LeftOut;
  }
  return DosEntryClass::LeftOut;  // not reached: every type has its case above
}

DosEntryClass DosClassOf(HostFileType type) {
  switch (type) {
    case HostFileType::Regular:
      return DosEntryClass::File;
    case HostFileType::Directory:
      return DosEntryClass::Directory;
    case HostFileType::Other:
      return DosEntryClass::LeftOut;
  }
  return DosEntryClass::LeftOut;  // not reached: every type has its case above
}

}  // namespace kirvo
