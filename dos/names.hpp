// DOS names on bytes alone: 8.3 validity, the 8+3 field form, wildcard patterns and their
// matching, splitting a file spec, and the DOS names (plain or alias) of one host directory.
// Nothing here touches the disk; every function accepts any bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/directory_stream.hpp"
#include "host/file_system.hpp"

namespace kirvo {

// A name or a pattern as DOS compares them: 8 name bytes and 3 extension bytes, blank padded.
inline constexpr std::size_t kDosBaseSize = 8;
inline constexpr std::size_t kDosExtensionSize = 3;
using DosFields = std::array<char, kDosBaseSize + kDosExtensionSize>;

// A DOS name in its dotted form, "NAME.EXT" or "NAME", held inline: the fields without their
// blank padding, a dot between base and extension when there is an extension.
class DosName {
 public:
  DosName() = default;
  explicit DosName(const DosFields& fields);

  std::string_view View() const { return {bytes_.data(), size_}; }

 private:
  std::array<char, kDosBaseSize + 1 + kDosExtensionSize> bytes_{};
  std::uint8_t size_ = 0;
};

// A well-mixed hash of the fields, for open-addressing tables of names.
std::uint64_t HashDosFields(const DosFields& fields);

// True for the bytes a DOS name may hold once ASCII letters are uppercased.
bool IsDosNameCharacter(char c);

// True when `name`, with ASCII letters uppercased, is a DOS name: base of 1–8 characters,
// optionally a dot and an extension of 1–3 characters, only DOS name characters.
bool IsValidDosName(std::string_view name);

// The field form of a name: up to the first dot into the base, after it into the extension,
// each cut to its size, uppercased and blank padded. "." and ".." keep their dots in the base.
DosFields SplitDosName(std::string_view name);

// The field form of a search pattern (the name part of a file spec), or nothing when it is no valid
// DOS pattern: it starts with a dot (other than "." and ".."), has a second dot, or holds a
// blank, a control byte or one of + , ; = [ ] | < > " : . A `*` fills the rest of its field
// with `?` and what follows it in that field is ignored.
std::optional<DosFields> ParseDosPattern(std::string_view name_part);

// DOS matching: `?` in the pattern matches any byte, blank padding included.
bool MatchesDosPattern(const DosFields& pattern, const DosFields& name);

// The fields of a host name that keeps its name as DOS name (valid once uppercased, not
// hidden); nothing for any other name.
std::optional<DosFields> PlainDosFields(std::string_view name);

// Fields of no DOS name: what an entry gets that is left without one.
inline constexpr DosFields kNoDosName = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// The extension field of a DOS name, blank padded.
using DosExtension = std::array<char, kDosExtensionSize>;

// The alias table (aliases.cpp).

// The extension that the DOS name of this host name will have, plain name or alias alike:
// the first 3 characters after the last dot, as an alias takes them. Aliases are chosen among
// the names of one extension only, so the names of a directory can be given one extension at
// a time.
DosExtension DosExtensionOf(std::string_view host_name);

// The DOS names of all entries of one host directory (or of all its entries of one DOS
// extension), in the order given, as fields: names that are DOS names keep them uppercased, all
// others get unique `~N` aliases. The result depends only on the set of names, not on their
// order. An entry gets kNoDosName only in the unreachable case that all ten million aliases of
// its shape are taken.
std::vector<DosFields> AssignDosFields(std::span<const std::string_view> host_names);

// The same names given one at a time, for a caller that keeps them elsewhere and would
// otherwise copy a view of each into a list first: `name_at(context, i)` for i < count.
struct HostNameSource {
  std::size_t count = 0;
  std::string_view (*name_at)(const void* context, std::size_t index) = nullptr;
  const void* context = nullptr;

  std::size_t size() const { return count; }
  std::string_view operator[](std::size_t index) const { return name_at(context, index); }
};
std::vector<DosFields> AssignDosFields(const HostNameSource& host_names);

// Host names starting with a dot are hidden in the DOS view.
bool IsHiddenHostName(std::string_view host_name);

// Which entries of a host directory the DOS view holds, for both listings: regular files and
// directories, links followed. Pipes, sockets and devices are left out (opening one could block
// or read without end), and so are links that lead nowhere or loop.
enum class DosEntryClass : std::uint8_t { File, Directory, LeftOut, LookAtIt };
// By the type the directory gives: LookAtIt for a link, or a type the directory does not tell.
DosEntryClass DosClassOf(HostEntryType type);
// By the type a look at the entry found, links followed; never LookAtIt.
DosEntryClass DosClassOf(HostFileType type);

// A file spec cut after its last `\` or `/` (or after a leading drive such as "C:" when there is
// none): the directory prefix, separator kept, and the name part.
struct DosSpecParts {
  std::string_view directory;
  std::string_view name;
};
DosSpecParts SplitDosSpec(std::string_view spec);

// A DOS path as the program reads it (uppercase) and as the user typed it (case kept), so that
// host names can be found as typed first. The spelling is used only when it is the same text
// but for the case of ASCII letters; otherwise it is the DOS path itself.
class SpelledPath {
 public:
  SpelledPath(std::string_view dos) : dos_(dos), typed_(dos) {}                // NOLINT: implicit
  SpelledPath(const std::string& dos) : SpelledPath(std::string_view(dos)) {}  // NOLINT: implicit
  SpelledPath(const char* dos) : SpelledPath(std::string_view(dos)) {}         // NOLINT: implicit
  SpelledPath(std::string_view dos, std::string_view typed);

  std::string_view Dos() const { return dos_; }
  std::string_view Typed() const { return typed_; }
  // The first `size` bytes of both.
  SpelledPath Prefix(std::size_t size) const;
  // Both from byte `start` on.
  SpelledPath From(std::size_t start) const;

 private:
  std::string_view dos_;
  std::string_view typed_;
};

}  // namespace kirvo
