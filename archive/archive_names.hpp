// The DOS names that the DOS listing gives the entries of one host directory, worked out with
// its naming code one DOS extension at a time, and only once a name of that extension is asked
// for: the listing of a tree in text needs none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/packed_names.hpp"
#include "dos/names.hpp"

namespace kirvo {

class ArchiveDosNames {
 public:
  // Keeps the entries of these DOS extensions only.
  explicit ArchiveDosNames(std::span<const DosExtension> extensions);

  // True when an entry of this host name belongs to one of the kept extensions.
  bool Keeps(std::string_view host_name) const;

  // An entry of the directory as the DOS view holds it (a regular file or a directory, links
  // followed, hidden names too); only entries that Keeps.
  void Add(std::string_view host_name);

  // The DOS name ("NAME.EXT" or "NAME") that the DOS listing gives an added entry; nothing for
  // a name that was not added or, in the unreachable case that every alias of its shape is
  // taken, none.
  std::optional<std::string> DosNameOf(std::string_view host_name);

 private:
  // The names of one extension packed, each known by its place in the order added: an entry
  // costs its name's bytes and a score more, so that a directory of a million macros is named
  // in little more room than its names take.
  struct Group {
    DosExtension extension;
    PackedNames names;
    std::vector<PackedNames::Handle> added;
    // Once named: each name's DOS name by its place, and the places in host-name order for the
    // lookups.
    std::vector<DosFields> dos_names;
    std::vector<std::uint32_t> by_name;
    bool named = false;
  };

  static void Name(Group& group);

  const Group* GroupOf(std::string_view host_name) const;
  Group* GroupOf(std::string_view host_name);

  std::vector<Group> groups_;
};

}  // namespace kirvo
