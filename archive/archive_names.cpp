/*
 * Groups host names by DOS extension and works out a group's DOS names at the first lookup in it.
 * A name depends on the whole group, so a directory's entries belong in before the first lookup; a
 * later one makes the next lookup assign the group's names again.
 */
#include "archive/archive_names.hpp"

#include <algorithm>
#include <utility>

namespace kirvo {

ArchiveDosNames::ArchiveDosNames(std::span<const DosExtension> extensions) {
  for (const DosExtension& extension : extensions) groups_.push_back({extension, {}, false});
}

const ArchiveDosNames::Group* ArchiveDosNames::GroupOf(std::string_view host_name) const {
  const DosExtension extension = DosExtensionOf(host_name);
  for (const Group& group : groups_) {
    if (group.extension == extension) return &group;
  }
  return nullptr;
}

ArchiveDosNames::Group* ArchiveDosNames::GroupOf(std::string_view host_name) {
  return const_cast<Group*>(std::as_const(*this).GroupOf(host_name));
}

bool ArchiveDosNames::Keeps(std::string_view host_name) const {
  return GroupOf(host_name) != nullptr;
}

void ArchiveDosNames::Add(std::string_view host_name) {
  if (Group* group = GroupOf(host_name)) {
    group->entries.push_back({std::string(host_name)});
    // The new entry can change the others' names and lands outside the sorted order, so both steps
    // must be redone.
    group->named = false;
  }
}

std::optional<std::string> ArchiveDosNames::DosNameOf(std::string_view host_name) {
  Group* group = GroupOf(host_name);
  if (group == nullptr) return std::nullopt;
  std::vector<Named>& entries = group->entries;
  const auto by_name = [](const Named& a, const Named& b) { return a.host_name < b.host_name; };
  if (!group->named) {
    // The names of one extension depend only on the set of host names of that extension.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const Named& entry : entries) names.push_back(entry.host_name);
    const std::vector<DosFields> fields = AssignDosFields(names);
    // Fields match entries by index, so they are copied back before the sort moves anything.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].dos_name = fields[i];
    std::sort(entries.begin(), entries.end(), by_name);
    group->named = true;
  }
  const auto found = std::lower_bound(
      entries.begin(), entries.end(), host_name,
      [](const Named& entry, std::string_view name) { return entry.host_name < name; });
  // The search stops at the first name not less than the one asked for: with a.wpm and c.wpm held,
  // b.wpm lands on c.wpm.
  if (found == entries.end() || found->host_name != host_name) return std::nullopt;
  if (found->dos_name == kNoDosName) return std::nullopt;
  return std::string(DosName(found->dos_name).View());
}

}  // namespace kirvo
