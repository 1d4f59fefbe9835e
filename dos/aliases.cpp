// The alias table: which DOS name each host name of a directory gets, `~N` aliases included
// (declared with the 8.3 rules in names.hpp).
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

// Alias text of a name part into `out`, at most `limit` bytes: blanks and dots dropped,
// letters uppercased, other characters that DOS names cannot hold become `_`. A UTF-8
// sequence counts as one character. Returns the length.
std::size_t AliasPart(std::string_view part, char* out, std::size_t limit) {
  std::size_t size = 0;
  bool in_sequence = false;
  for (char c : part) {
    if (size >= limit) break;
    auto byte = static_cast<unsigned char>(c);
    if (c == ' ' || c == '.') {
      in_sequence = false;
    } else if (byte >= 0x80) {
      bool continuation = (byte & 0xC0) == 0x80;
      if (!(continuation && in_sequence)) out[size++] = '_';
      in_sequence = true;
    } else {
      char upper = UpperAscii(c);
      out[size++] = IsDosNameCharacter(upper) ? upper : '_';
      in_sequence = false;
    }
  }
  return size;
}

bool HasLowercase(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();

// The names taken in one directory: an open-addressing table of entry indices, keyed by the
// fields those entries hold. Room for every entry, at most two thirds full.
class TakenNames {
 public:
  explicit TakenNames(const std::vector<DosFields>& fields) : fields_(fields) {
    // Two thirds full at most, not half: 2,500 names take 16 KiB, not 32.
    std::size_t slots = 2;
    while (2 * slots < 3 * fields.size()) slots *= 2;
    slots_.assign(slots, kNoIndex);
    mask_ = slots - 1;
  }

  // The slot of the entry holding `name`, or the empty slot where it would go.
  std::uint32_t& Slot(const DosFields& name) {
    for (std::size_t slot = HashDosFields(name) & mask_;; slot = (slot + 1) & mask_) {
      std::uint32_t& index = slots_[slot];
      if (index == kNoIndex || fields_[index] == name) return index;
    }
  }

 private:
  const std::vector<DosFields>& fields_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

// For every shape of alias (base prefix, digit count, extension) the lowest N that may still
// be free, so that many colliding names cost linear time. A shape is keyed as fields: the
// prefix blank padded to 7, the digit count, the extension; alias parts hold no blanks.
class AliasShapes {
 public:
  AliasShapes() : slots_(64) {}

  std::uint32_t& NextFree(const DosFields& shape, std::uint32_t low) {
    if (2 * (used_ + 1) > slots_.size()) Grow();
    Slot& slot = Find(slots_, shape);
    if (!slot.used) {
      slot = {shape, true, low};
      ++used_;
    }
    return slot.next;
  }

 private:
  struct Slot {
    DosFields shape{};
    bool used = false;
    std::uint32_t next = 0;
  };

  static Slot& Find(std::vector<Slot>& slots, const DosFields& shape) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = HashDosFields(shape) & mask;; at = (at + 1) & mask) {
      if (!slots[at].used || slots[at].shape == shape) return slots[at];
    }
  }

  void Grow() {
    std::vector<Slot> larger(slots_.size() * 2);
    for (const Slot& slot : slots_) {
      if (slot.used) Find(larger, slot.shape) = slot;
    }
    slots_ = std::move(larger);
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// A host name cut for its alias: leading dots dropped, then split at the last dot.
struct AliasParts {
  std::string_view base;
  std::string_view extension;
};

AliasParts AliasPartsOf(std::string_view host_name) {
  std::string_view rest = host_name;
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  const std::size_t last_dot = rest.rfind('.');
  if (last_dot == std::string_view::npos) return {rest, {}};
  return {rest.substr(0, last_dot), rest.substr(last_dot + 1)};
}

// The alias of `host_name`: the smallest free `~N` of its shape, entered as taken by `index`.
void MakeAlias(std::string_view host_name, std::uint32_t index, std::vector<DosFields>& fields,
               TakenNames& taken, AliasShapes& shapes) {
  const AliasParts parts = AliasPartsOf(host_name);
  std::array<char, kDosBaseSize> base;
  std::size_t base_size = AliasPart(parts.base, base.data(), kDosBaseSize);
  if (base_size == 0) base[base_size++] = '_';
  DosFields alias = kNoDosName;
  const DosExtension extension = DosExtensionOf(host_name);
  std::copy(extension.begin(), extension.end(), alias.begin() + kDosBaseSize);

  std::uint32_t low = 1;
  for (std::size_t digits = 1; digits < kDosBaseSize; ++digits, low *= 10) {
    const std::uint32_t high = low * 10;
    const std::size_t prefix = std::min(base_size, kDosBaseSize - 1 - digits);
    std::fill_n(alias.begin(), kDosBaseSize, ' ');
    std::copy_n(base.begin(), prefix, alias.begin());
    DosFields shape = alias;
    shape[kDosBaseSize - 1] = static_cast<char>('0' + digits);
    std::uint32_t& next = shapes.NextFree(shape, low);
    alias[prefix] = '~';
    while (next < high) {
      std::uint32_t number = next++;
      for (std::size_t i = prefix + digits; i > prefix; --i, number /= 10) {
        alias[i] = static_cast<char>('0' + number % 10);
      }
      std::uint32_t& holder = taken.Slot(alias);
      if (holder == kNoIndex) {
        fields[index] = alias;
        holder = index;
        return;
      }
    }
  }
}

// A name waiting for its alias, with 8 of its bytes as one number to sort on.
struct PendingAlias {
  std::uint64_t key;
  std::uint32_t index;
};

// Bytes depth..depth+7 of the name, big-endian, zero padded: zero sorts as the end of a
// shorter name does.
std::uint64_t KeyAt(std::string_view name, std::size_t depth) {
  std::uint64_t key = 0;
  for (std::size_t i = depth; i < depth + 8; ++i) {
    key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  }
  return key;
}

// Sorts names that agree on their first `depth` bytes into byte order (equal names by index):
// 8 bytes at a time as numbers, like a radix sort, since the names of one directory often share
// long beginnings ("Budget 1…", "Quarterly report …").
template <typename Names>
void SortByName(std::span<PendingAlias> run, std::size_t depth, const Names& names) {
  for (PendingAlias& pending : run) pending.key = KeyAt(names[pending.index], depth);
  std::sort(run.begin(), run.end(), [](const PendingAlias& a, const PendingAlias& b) {
    return a.key != b.key ? a.key < b.key : a.index < b.index;
  });
  for (std::size_t begin = 0; begin < run.size();) {
    std::size_t end = begin + 1;
    bool longer = names[run[begin].index].size() > depth + 8;
    while (end < run.size() && run[end].key == run[begin].key) {
      longer = longer || names[run[end].index].size() > depth + 8;
      ++end;
    }
    std::span<PendingAlias> same = run.subspan(begin, end - begin);
    if (same.size() > 1 && longer) {
      SortByName(same, depth + 8, names);
    } else if (same.size() > 1) {
      // Only a zero byte inside a name makes names of different length look alike here.
      std::sort(same.begin(), same.end(), [&](const PendingAlias& a, const PendingAlias& b) {
        std::string_view x = names[a.index];
        std::string_view y = names[b.index];
        return x != y ? x < y : a.index < b.index;
      });
    }
    begin = end;
  }
}

// AssignDosFields over any list of names: `names[i]` and `names.size()`.
template <typename Names>
std::vector<DosFields> AssignFields(const Names& names, std::size_t count) {
  std::vector<DosFields> fields(count, kNoDosName);
  TakenNames taken(fields);

  // Plain names first. Among names that uppercase alike, the all-uppercase one wins, else the
  // byte-wise smallest, so the outcome does not depend on the order of the directory.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view name = names[i];
    std::optional<DosFields> plain = PlainDosFields(name);
    if (!plain) continue;
    fields[i] = *plain;
    std::uint32_t& holder = taken.Slot(fields[i]);
    if (holder == kNoIndex) {
      holder = i;
      continue;
    }
    std::string_view held = names[holder];
    bool name_upper = !HasLowercase(name);
    bool held_upper = !HasLowercase(held);
    if (name_upper != held_upper ? name_upper : name < held) holder = i;
  }

  // Aliases in byte order of the host names, after every plain name is placed.
  std::vector<PendingAlias> order;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (fields[i] != kNoDosName) {
      if (taken.Slot(fields[i]) == i) continue;  // holds its plain name
      fields[i] = kNoDosName;                    // lost it to a case twin
    }
    order.push_back({0, i});
  }
  SortByName(std::span<PendingAlias>(order), 0, names);
  AliasShapes shapes;
  for (const PendingAlias& pending : order) {
    MakeAlias(names[pending.index], pending.index, fields, taken, shapes);
  }
  return fields;
}

}  // namespace

DosExtension DosExtensionOf(std::string_view host_name) {
  DosExtension extension;
  extension.fill(' ');
  const void* dot = ::memrchr(host_name.data(), '.', host_name.size());
  if (dot == nullptr) return extension;
  const auto last_dot = static_cast<std::size_t>(static_cast<const char*>(dot) - host_name.data());
  const std::string_view part = host_name.substr(last_dot + 1);
  // Every directory entry comes by here: the common short plain extension after a name that
  // does not start with a dot goes straight in.
  if (part.size() <= kDosExtensionSize && host_name.front() != '.') {
    bool plain = true;
    for (std::size_t i = 0; i < part.size() && plain; ++i) {
      extension[i] = UpperAscii(part[i]);
      plain = IsDosNameCharacter(extension[i]);
    }
    if (plain) return extension;
    extension.fill(' ');
  }
  AliasPart(AliasPartsOf(host_name).extension, extension.data(), kDosExtensionSize);
  return extension;
}

std::vector<DosFields> AssignDosFields(std::span<const std::string_view> host_names) {
  return AssignFields(host_names, host_names.size());
}

std::vector<DosFields> AssignDosFields(const HostNameSource& host_names) {
  return AssignFields(host_names, host_names.size());
}

}  // namespace kirvo
