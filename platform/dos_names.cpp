/*
 * Converts host file names to DOS 8.3 names and matches them against DOS wildcards. A name or
 * pattern becomes one fixed block, base field then extension field, uppercased and blank padded,
 * so matching and hashing work on plain bytes without looking for the dot. For a whole directory,
 * names that already fit DOS are claimed first and the others then get `~N` aliases. Both passes
 * share one set of taken names, so their order matters. The remaining helpers split a file spec
 * and turn a listed entry back into a plain name.
 */
#include "platform/dos_names.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/text.hpp"

namespace kirvo {
namespace {

constexpr std::string_view kDosNameSpecials = "!#$%&'()-@^_`{}~";
// Blanks, control characters and dots are checked separately in ParseDosPattern. `*` and `?` are
// absent here because a pattern may hold them.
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

// Unlike FillPatternField, this keeps a `*` as an ordinary character. Text beyond `size` is cut
// without notice, so callers that care must check the length first.
void FillNameField(std::string_view part, char* field, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) field[i] = i < part.size() ? UpperAscii(part[i]) : ' ';
}

// Alias text of a name part: blanks and dots dropped, letters uppercased, other characters
// that DOS names cannot hold become `_`. A UTF-8 sequence counts as one character.
std::string AliasPart(std::string_view part, std::size_t limit) {
  std::string out;
  bool in_sequence = false;
  for (char c : part) {
    if (out.size() >= limit) break;
    auto byte = static_cast<unsigned char>(c);
    if (c == ' ' || c == '.') {
      in_sequence = false;
    } else if (byte >= 0x80) {
      bool continuation = (byte & 0xC0) == 0x80;
      // A lead byte writes the `_` and its continuation bytes add nothing, so the two bytes C3 BC
      // give one `_`. A stray continuation byte still gets its own `_`, but a run of them shares
      // one.
      if (!(continuation && in_sequence)) out.push_back('_');
      in_sequence = true;
    } else {
      char upper = UpperAscii(c);
      out.push_back(IsDosNameCharacter(upper) ? upper : '_');
      in_sequence = false;
    }
  }
  return out;
}

// Hands out `~N` aliases. For every shape (base prefix, digit count, extension) it remembers
// the lowest N that may still be free, so that many colliding names cost linear time.
class AliasMaker {
 public:
  // Keeps a reference to the caller's set, which must outlive this object and already hold the
  // names that aliases may not use.
  explicit AliasMaker(std::unordered_set<std::string>& taken) : taken_(taken) {}

  std::string Make(std::string_view host_name) {
    // Leading dots go first, so `.profile` is treated as base `profile` and not as an empty base
    // with an extension. The last remaining dot splits the name: `my.long.name.text` gives base
    // `MYLONGNA` and extension `TEX`.
    std::string_view rest = host_name;
    while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    std::size_t last_dot = rest.rfind('.');
    std::string_view base_part = rest.substr(0, last_dot);
    std::string_view extension_part =
        last_dot == std::string_view::npos ? std::string_view() : rest.substr(last_dot + 1);
    std::string base = AliasPart(base_part, kDosBaseSize);
    if (base.empty()) base = "_";
    std::string extension = AliasPart(extension_part, kDosExtensionSize);

    std::uint32_t low = 1;
    // Each further digit costs one prefix character, so the base stays within its size:
    // `LONGFILENAME` yields `LONGFI~1` to `LONGFI~9`, then `LONGF~10` to `LONGF~99`.
    for (std::size_t digits = 1; digits < kDosBaseSize; ++digits, low *= 10) {
      std::uint32_t high = low * 10;
      std::string prefix = base.substr(0, kDosBaseSize - 1 - digits);
      // The zero bytes keep the parts apart; without them prefix `AB` with extension `C` would
      // share a counter with prefix `A` and extension `BC`. The digit count is needed because a
      // short base keeps the same prefix for several counts.
      std::string shape = prefix;
      shape.push_back('\0');
      shape.append(extension);
      shape.push_back('\0');
      shape.push_back(static_cast<char>('0' + digits));
      // A new shape starts at `low`; a known one resumes where it stopped. This is a reference
      // into the map, so `next++` below updates the stored counter.
      std::uint32_t& next = next_free_.try_emplace(shape, low).first->second;
      while (next < high) {
        // The number advances even when the alias turns out to be taken. Names are not removed
        // from `taken_` here, so a number once tried need not be tried again.
        std::string alias = prefix + "~" + std::to_string(next++);
        if (!extension.empty()) alias += "." + extension;
        if (taken_.insert(alias).second) return alias;
      }
    }
    // Reached only when each digit count has run out of numbers; the empty string then means that
    // no alias was found.
    return {};
  }

 private:
  std::unordered_set<std::string>& taken_;
  std::unordered_map<std::string, std::uint32_t> next_free_;
};

}  // namespace

DosName::DosName(const DosFields& fields) {
  // DOS names hold no blanks, so the padding is all that trailing blanks can be.
  std::size_t base = kDosBaseSize;
  while (base > 0 && fields[base - 1] == ' ') --base;
  // The extension is trimmed on its own, and the dot is written only if something is left: `MEMO`
  // with `WPM` gives `MEMO.WPM`, while a blank extension gives plain `MEMO`.
  std::size_t extension = kDosExtensionSize;
  while (extension > 0 && fields[kDosBaseSize + extension - 1] == ' ') --extension;
  std::copy_n(fields.begin(), base, bytes_.begin());
  size_ = static_cast<std::uint8_t>(base);
  if (extension != 0) {
    bytes_[size_++] = '.';
    std::copy_n(fields.begin() + kDosBaseSize, extension, bytes_.begin() + size_);
    size_ = static_cast<std::uint8_t>(size_ + extension);
  }
}

std::uint64_t HashDosFields(const DosFields& fields) {
  std::uint64_t base = 0;
  std::uint32_t extension = 0;
  // Both integers start at zero because the extension fills only part of its variable. Copying raw
  // bytes makes the hash depend on the machine's byte order.
  std::memcpy(&base, fields.data(), kDosBaseSize);
  std::memcpy(&extension, fields.data() + kDosBaseSize, kDosExtensionSize);
  // The finaliser of splitmix64: every input bit moves the low bits that tables index by.
  std::uint64_t h = base ^ (std::uint64_t{extension} << 40 | extension) * 0x9E3779B97F4A7C15u;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9u;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBu;
  return h ^ (h >> 31);
}

// Accepts uppercase letters only, so callers convert with UpperAscii first.
bool IsDosNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kDosNameSpecials.find(c) != std::string_view::npos;
}

// Lowercase passes, since the check uppercases each character. A second dot fails because a dot is
// not a name character, and a trailing dot fails because the extension is then empty.
bool IsValidDosName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > kDosBaseSize) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > kDosExtensionSize))
    return false;
  auto valid = [](char c) { return IsDosNameCharacter(UpperAscii(c)); };
  return std::all_of(base.begin(), base.end(), valid) &&
         std::all_of(extension.begin(), extension.end(), valid);
}

DosFields SplitDosName(std::string_view name) {
  DosFields fields;
  // The directory entries `.` and `..` go whole into the base field; splitting them at the dot
  // would leave the base blank.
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
  // Must come before the leading dot test, which would refuse `.` and `..`.
  if (IsDotEntry(name_part)) return SplitDosName(name_part);
  if (!name_part.empty() && name_part.front() == '.') return std::nullopt;
  for (char c : name_part) {
    // The cast matters where `char` is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters.
    if (c == ' ' || static_cast<unsigned char>(c) < 32) return std::nullopt;
    if (kPatternForbidden.find(c) != std::string_view::npos) return std::nullopt;
  }
  std::size_t dot = name_part.find('.');
  if (dot != std::string_view::npos && name_part.find('.', dot + 1) != std::string_view::npos)
    return std::nullopt;
  // `*.*` becomes all `?`, but a lone `*` leaves the extension blank and so matches only names
  // without one. Empty text gives an all-blank pattern.
  DosFields fields;
  FillPatternField(name_part.substr(0, dot), fields.data(), kDosBaseSize);
  FillPatternField(dot == std::string_view::npos ? std::string_view() : name_part.substr(dot + 1),
                   fields.data() + kDosBaseSize, kDosExtensionSize);
  return fields;
}

bool MatchesDosPattern(const DosFields& pattern, const DosFields& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A `?` also matches padding, so `MEMO?` finds `MEMO`. The comparison is exact otherwise and
    // relies on both sides being uppercase.
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

// The result runs parallel to `host_names`. An entry is left empty if AliasMaker finds no alias
// for it.
std::vector<std::string> AssignDosNames(std::span<const std::string_view> host_names) {
  std::vector<std::string> dos_names(host_names.size());
  std::vector<bool> named(host_names.size(), false);
  std::unordered_set<std::string> taken;
  taken.reserve(host_names.size());

  // Plain names first. Among names that uppercase alike, the all-uppercase one wins, else the
  // byte-wise smallest, so the outcome does not depend on the order of the directory.
  std::unordered_map<std::string, std::size_t> holder;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    std::string_view name = host_names[i];
    if (IsHiddenHostName(name) || !IsValidDosName(name)) continue;
    std::string upper = UpperAscii(name);
    auto [it, inserted] = holder.try_emplace(upper, i);
    if (inserted) continue;
    std::string_view held = host_names[it->second];
    bool name_upper = name == upper;
    bool held_upper = held == upper;
    // `Memo.txt` gives way to `MEMO.TXT`; between `Memo` and `memo` the first wins, as `M` sorts
    // before `m`. Exact duplicates keep the earlier index. The loser is left unnamed here and gets
    // an alias below.
    if (name_upper != held_upper ? name_upper : name < held) it->second = i;
  }
  // The map's iteration order is unspecified but harmless, because each key writes to its own
  // index.
  for (auto& [upper, index] : holder) {
    taken.insert(upper);
    dos_names[index] = upper;
    named[index] = true;
  }

  // Aliases in byte order of the host names, after every plain name is placed.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (!named[i]) order.push_back(i);
  }
  // The index breaks ties between equal names, so they too are numbered in a fixed order.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return host_names[a] != host_names[b] ? host_names[a] < host_names[b] : a < b;
  });
  AliasMaker aliases(taken);
  for (std::size_t index : order) dos_names[index] = aliases.Make(host_names[index]);
  return dos_names;
}

bool IsHiddenHostName(std::string_view host_name) {
  return !host_name.empty() && host_name.front() == '.';
}

// The directory part keeps its separator, so joining both parts gives the spec back: `C:\WP\*.WPM`
// splits into `C:\WP\` and `*.WPM`, and `C:MEMO` into `C:` and `MEMO`. Both views point into
// `spec`.
DosSpecParts SplitDosSpec(std::string_view spec) {
  std::size_t separator = spec.find_last_of("\\/");
  if (separator != std::string_view::npos) {
    return {spec.substr(0, separator + 1), spec.substr(separator + 1)};
  }
  if (spec.size() >= 2 && spec[1] == ':') return {spec.substr(0, 2), spec.substr(2)};
  return {{}, spec};
}

std::string ListedEntryName(std::string_view listed) {
  std::size_t dot = listed.find('.');
  if (dot == std::string_view::npos) return UpperAscii(RemoveTrailingBlanks(listed));
  std::string_view base = RemoveTrailingBlanks(listed.substr(0, dot));
  std::string_view extension = RemoveTrailingBlanks(listed.substr(dot + 1));
  while (!extension.empty() && extension.front() == ' ') extension.remove_prefix(1);
  std::string name = UpperAscii(base);
  if (!extension.empty()) {
    name.push_back('.');
    name += UpperAscii(extension);
  }
  return name;
}

}  // namespace kirvo
