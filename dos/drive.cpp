#include "dos/drive.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "host/directory_stream.hpp"
#include "host/file_head.hpp"
#include "host/file_system.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

constexpr std::uint8_t kReadOnly = 1;
constexpr std::uint8_t kDirectoryAttribute = 16;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

DosTimestamp StampOf(std::int64_t seconds) {
  const std::optional<LocalTime> local = LocalTimeOf(seconds);
  // Out of the host's range: far before or after anything DOS can show.
  if (!local)
    return seconds < 0 ? PackDosTimestamp(1970, 1, 1, 0, 0, 0)
                       : PackDosTimestamp(9999, 1, 1, 0, 0, 0);
  return PackDosTimestamp(local->year, local->month, local->day, local->hour, local->minute,
                          local->second);
}

std::uint32_t DosSizeOf(std::uint64_t size) {
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::min(size, kLargest));
}

bool IsCritical(DosError error) {
  return CriticalCodeOf(error).has_value();
}

// A missing name, or one that leads nowhere: the lookup goes on with the next way of finding it.
bool IsAbsent(DosError error) {
  return error == DosError::FileNotFound || error == DosError::PathNotFound;
}

// A component cut as the DOS kernel cuts it before it searches: trailing dots dropped, the name
// to 8 characters, the extension to 3.
std::string CutToDosName(std::string_view component) {
  while (!component.empty() && component.back() == '.') component.remove_suffix(1);
  const std::size_t dot = component.find('.');
  std::string cut(component.substr(0, std::min(dot, kDosBaseSize)));
  if (dot != std::string_view::npos) {
    cut.push_back('.');
    cut.append(component.substr(dot + 1, kDosExtensionSize));
  }
  return cut;
}

// One component of a path, as typed and as the tail holds it (uppercase).
struct Component {
  std::string_view typed;
  std::string_view upper;
};

DosResult<DosSnapshot*> ReadSnapshot(const std::string& host_path) {
  DirectoryStream stream;
  if (const int error = stream.Open(host_path); error != 0) return {DosErrorOfHost(error), {}};
  HostDirectoryIdentity identity{host_path, 0, 0};
  if (const HostStatusResult own = StatusAt(stream.Descriptor(), "."); own.error == 0) {
    identity.device = own.status.device;
    identity.inode = own.status.inode;
  }
  auto snapshot = std::make_unique<DosSnapshot>(std::move(identity));
  HostDirectoryEntry entry;
  int error = 0;
  while (stream.Next(entry, error)) {
    DosEntryKind kind = DosEntryKind::File;
    switch (entry.type) {
      case HostEntryType::Regular:
        break;
      case HostEntryType::Directory:
        kind = DosEntryKind::Directory;
        break;
      case HostEntryType::Unknown: {
        // Only the host can tell what a link leads to; dangling and looping links drop out.
        const HostStatusResult target = StatusAt(stream.Descriptor(), entry.name.data());
        if (target.error != 0) {
          const DosError dos_error = DosErrorOfHost(target.error);
          if (IsCritical(dos_error) || dos_error == DosError::NotEnoughMemory) {
            return {dos_error, {}};
          }
          continue;
        }
        if (target.status.type == HostFileType::Other) continue;
        if (target.status.type == HostFileType::Directory) kind = DosEntryKind::Directory;
        break;
      }
      case HostEntryType::Other:
        continue;  // pipes, sockets, devices
    }
    if (!snapshot->Add(entry.name, kind)) return {DosError::NotEnoughMemory, {}};
  }
  if (error != 0) return {DosErrorOfHost(error), {}};
  return {DosError::None, snapshot.release()};
}

}  // namespace

DosResult<std::string> Drive::CurrentDirectory() {
  if (!current_directory_) {
    HostPathResult current = CurrentHostDirectory();
    if (current.error != 0) {
      const DosError error = DosErrorOfHost(current.error);
      return {error == DosError::NotEnoughMemory ? error : DosError::PathNotFound, {}};
    }
    current_directory_ = std::move(current.path);
  }
  return {DosError::None, *current_directory_};
}

DosResult<DosSnapshot*> Drive::SnapshotOf(const std::string& host_path) {
  if (auto known = snapshots_.find(host_path); known != snapshots_.end()) {
    return {DosError::None, known->second.get()};
  }
  ++readings_;
  DosResult<DosSnapshot*> read;
  try {
    read = ReadSnapshot(host_path);
    if (read.Ok()) snapshots_.emplace(host_path, std::unique_ptr<DosSnapshot>(read.value));
  } catch (const std::bad_alloc&) {
    // The snapshot, if it got made, is gone with the unwinding or owned by the map.
    return {DosError::NotEnoughMemory, {}};
  }
  return read;
}

DosResult<std::string> Drive::FindSubdirectory(const std::string& parent, std::string_view typed,
                                               std::string_view component) {
  // The name exactly as typed, then exactly as the tail holds it.
  const std::string_view exact[] = {typed, component};
  for (std::size_t i = 0; i < (typed == component ? 1u : 2u); ++i) {
    const HostStatusResult found = StatusOfPath(JoinHostPath(parent, exact[i]));
    if (found.error == 0) {
      if (found.status.type == HostFileType::Directory) {
        return {DosError::None, std::string(exact[i])};
      }
      continue;
    }
    const DosError error = DosErrorOfHost(found.error);
    if (IsAbsent(error)) continue;
    if (error == DosError::AccessDenied || IsCritical(error) ||
        error == DosError::NotEnoughMemory) {
      return {error, {}};
    }
  }

  DosResult<DosSnapshot*> read = SnapshotOf(parent);
  if (!read.Ok()) return {AsPathError(read.error), {}};
  DosSnapshot& directory = *read.value;
  std::optional<std::string_view> best;
  for (std::size_t i = 0; i < directory.Size(); ++i) {
    if (directory.KindAt(i) != DosEntryKind::Directory) continue;
    const std::string_view name = directory.HostNameAt(i);
    if (!EqualIgnoringAsciiCase(name, component)) continue;
    if (!best || name < *best) best = name;
  }
  if (best) return {DosError::None, std::string(*best)};
  const std::optional<std::size_t> index =
      directory.IndexOfDosName(UpperAscii(CutToDosName(component)));
  if (index && directory.KindAt(*index) == DosEntryKind::Directory) {
    return {DosError::None, std::string(directory.HostNameAt(*index))};
  }
  return {DosError::PathNotFound, {}};
}

DosResult<std::string> Drive::ResolveDirectory(std::string_view dos_directory) {
  // The user's own spelling of the same text, when the prefix is the file spec's.
  std::string_view typed = dos_directory;
  if (typed_spelling_.size() >= dos_directory.size() &&
      EqualIgnoringAsciiCase(std::string_view(typed_spelling_).substr(0, dos_directory.size()),
                             dos_directory)) {
    typed = std::string_view(typed_spelling_).substr(0, dos_directory.size());
  }

  std::string_view rest = dos_directory;
  std::size_t offset = 0;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (UpperAscii(rest[0]) != 'C') return {DosError::InvalidDrive, {}};
    offset = 2;
  }
  if (rest.size() - offset >= HostPathLimit()) return {DosError::PathNotFound, {}};

  std::string path;
  if (offset < rest.size() && IsSeparator(rest[offset])) {
    path = "/";
    ++offset;
  } else {
    DosResult<std::string> current = CurrentDirectory();
    if (!current.Ok()) return current;
    path = std::move(current.value);
  }

  // `.` and `..` go in the text, as DOS reads a path: `NODIR\..` is where NODIR would be.
  std::vector<Component> components;
  for (;;) {
    std::size_t end = offset;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const bool last = end == rest.size();
    const Component component{typed.substr(offset, end - offset),
                              rest.substr(offset, end - offset)};
    if (last && component.upper.empty()) break;
    if (component.upper.empty()) return {DosError::PathNotFound, {}};
    if (component.upper == "..") {
      if (!components.empty()) {
        components.pop_back();
      } else if (path == "/") {
        return {DosError::PathNotFound, {}};
      } else {
        path.resize(std::max<std::size_t>(path.rfind('/'), 1));
      }
    } else if (component.upper != ".") {
      components.push_back(component);
    }
    if (last) break;
    offset = end + 1;
  }

  for (const Component& component : components) {
    DosResult<std::string> found = FindSubdirectory(path, component.typed, component.upper);
    if (!found.Ok()) return found;
    path = JoinHostPath(path, found.value);
    if (path.size() >= HostPathLimit()) return {DosError::PathNotFound, {}};
  }
  return {DosError::None, std::move(path)};
}

DosResult<int> Drive::DescriptorOf(const DosSnapshot& snapshot) {
  if (open_directory_.IsOpen() && open_path_ == snapshot.HostPath()) {
    return {DosError::None, open_directory_.Get()};
  }
  open_directory_ = FileDescriptor();  // one open directory at a time
  open_path_.clear();
  const int fd = OpenHostDirectory(snapshot.HostPath());
  if (fd < 0) return {AsPathError(DosErrorOfHost(-fd)), -1};
  FileDescriptor opened(fd);
  const HostDirectoryIdentity& identity = snapshot.Identity();
  if (const HostStatusResult own = StatusAt(fd, ".");
      own.error == 0 && identity.inode != 0 &&
      (own.status.device != identity.device || own.status.inode != identity.inode)) {
    return {DosError::PathNotFound, -1};  // another directory has taken its place
  }
  open_directory_ = std::move(opened);
  open_path_ = snapshot.HostPath();
  return {DosError::None, fd};
}

DosResult<HostFileStatus> Drive::StatusIn(const DosSnapshot& snapshot, const char* name) {
  const DosResult<int> fd = DescriptorOf(snapshot);
  if (!fd.Ok()) return {fd.error, {}};
  const HostStatusResult found = StatusAt(fd.value, name);
  return {DosErrorOfHost(found.error), found.status};
}

DosResult<DosEntryDetails> Drive::DetailsOf(const DosSnapshot& snapshot, std::size_t index) {
  const std::uint8_t listed = snapshot.SearchAttributesAt(index);
  const DosResult<HostFileStatus> found = StatusIn(snapshot, snapshot.ZeroTerminatedNameAt(index));
  if (!found.Ok()) {
    // Listed but not examinable (gone since, or behind a refusal): what the listing told.
    const DosEntryDetails shown{listed, PackDosTimestamp(1980, 1, 1, 0, 0, 0), 0};
    return {IsCritical(found.error) ? found.error : DosError::None, shown};
  }
  DosEntryDetails details{listed, StampOf(found.value.modified_seconds), 0};
  if (snapshot.KindAt(index) == DosEntryKind::File && found.value.type == HostFileType::Regular) {
    if (!found.value.owner_writable) details.attributes |= kReadOnly;
    details.size = DosSizeOf(found.value.size);
  }
  return {DosError::None, details};
}

DosResult<DosEntryDetails> Drive::DotDetailsOf(const DosSnapshot& snapshot, std::string_view dots) {
  const DosResult<HostFileStatus> found = StatusIn(snapshot, dots == "." ? "." : "..");
  if (!found.Ok()) {
    const DosEntryDetails shown{kDirectoryAttribute, PackDosTimestamp(1980, 1, 1, 0, 0, 0), 0};
    return {IsCritical(found.error) ? found.error : DosError::None, shown};
  }
  return {DosError::None, {kDirectoryAttribute, StampOf(found.value.modified_seconds), 0}};
}

std::optional<FileFailure> Drive::ReadListedFileHead(std::string_view dos_path,
                                                     std::span<unsigned char> head) {
  std::fill(head.begin(), head.end(), 0);
  const DosSpecParts parts = SplitDosSpec(dos_path);
  DosSnapshot* directory = listing_;
  if (directory == nullptr) {
    DosResult<std::string> resolved = ResolveDirectory(parts.directory);
    if (!resolved.Ok()) {
      const DosError error =
          resolved.error == DosError::InvalidDrive ? DosError::PathNotFound : resolved.error;
      return FileFailure{FileOperation::Open, error};
    }
    DosResult<DosSnapshot*> read = SnapshotOf(resolved.value);
    if (!read.Ok()) return FileFailure{FileOperation::Open, AsPathError(read.error)};
    directory = read.value;
  }
  const std::optional<std::size_t> index = directory->IndexOfDosName(ListedEntryName(parts.name));
  if (!index) return FileFailure{FileOperation::Open, DosError::FileNotFound};
  const DosResult<int> fd = DescriptorOf(*directory);
  if (!fd.Ok()) return FileFailure{FileOperation::Open, fd.error};
  const HostHeadResult read =
      ReadFileHeadAt(fd.value, directory->ZeroTerminatedNameAt(*index), head);
  if (read.ok) return std::nullopt;
  const FileOperation operation =
      read.failure.step == HostFileStep::Open ? FileOperation::Open : FileOperation::Read;
  const DosError error =
      read.failure.error == 0 ? DosError::InvalidAccess : DosErrorOfHost(read.failure.error);
  return FileFailure{operation, error};
}

}  // namespace kirvo
