/*
 * Gives the entries of one directory their DOS names, one extension group at a time. Add only
 * collects names; the first DosNameOf in a group names and sorts the whole group, and later calls
 * are binary searches. An alias depends on the other names in the group, so add every entry before
 * asking for a name.
 */
#include "archive/archive_names.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace kirvo {

ArchiveDosNames::ArchiveDosNames(std::span<const DosExtension> extensions) {
  for (const DosExtension& extension : extensions) {
    groups_.emplace_back();
    groups_.back().extension = extension;
  }
}

const ArchiveDosNames::Group* ArchiveDosNames::GroupOf(std::string_view host_name) const {
  const DosExtension extension = DosExtensionOf(host_name);
  for (const Group& group : groups_) {
    if (group.extension == extension) return &group;
  }
  return nullptr;
}

ArchiveDosNames::Group* ArchiveDosNames::GroupOf(std::string_view host_name) {
  // The cast is sound because this overload runs only on a non-const object.
  return const_cast<Group*>(std::as_const(*this).GroupOf(host_name));
}

bool ArchiveDosNames::Keeps(std::string_view host_name) const {
  return GroupOf(host_name) != nullptr;
}

void ArchiveDosNames::Add(std::string_view host_name) {
  if (Group* group = GroupOf(host_name)) {
    group->added.push_back(group->names.Add(host_name));
    // Drops the group's earlier result, so the next lookup names it afresh with the new entry.
    group->named = false;
  }
}

// The names of one extension depend only on the set of host names of that extension.
void ArchiveDosNames::Name(Group& group) {
  const HostNameSource source{group.added.size(),
                              [](const void* context, std::size_t i) {
                                const Group& of = *static_cast<const Group*>(context);
                                return of.names.View(of.added[i]);
                              },
                              &group};
  // Lets the old names go before the new ones are made, so that both need not be held at once.
  group.dos_names.clear();
  group.dos_names.shrink_to_fit();
  group.dos_names = AssignDosFields(source);
  group.by_name.resize(group.added.size());
  // Sorts places, not names: b, a, c added in that order give 1, 0, 2.
  std::iota(group.by_name.begin(), group.by_name.end(), std::uint32_t{0});
  std::sort(group.by_name.begin(), group.by_name.end(), [&](std::uint32_t a, std::uint32_t b) {
    return group.names.View(group.added[a]) < group.names.View(group.added[b]);
  });
  group.named = true;
}

std::optional<std::string> ArchiveDosNames::DosNameOf(std::string_view host_name) {
  Group* group = GroupOf(host_name);
  if (group == nullptr) return std::nullopt;
  if (!group->named) Name(*group);
  const auto found = std::lower_bound(group->by_name.begin(), group->by_name.end(), host_name,
                                      [&](std::uint32_t place, std::string_view name) {
                                        return group->names.View(group->added[place]) < name;
                                      });
  // The search stops at the first name not less than the one wanted, which may be a different
  // name.
  if (found == group->by_name.end() || group->names.View(group->added[*found]) != host_name) {
    return std::nullopt;
  }
  const DosFields& fields = group->dos_names[*found];
  if (fields == kNoDosName) return std::nullopt;
  return std::string(DosName(fields).View());
}

}  // namespace kirvo
