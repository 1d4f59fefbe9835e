#include "dos/drive.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <limits>
#include <new>
#include <vector>

#include "dos/find.hpp"
#include "host/directory_stream.hpp"
#include "host/file_head.hpp"
#include "host/file_system.hpp"
#include "host/heads_ahead.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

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

// How many heads to read ahead while a directory is read, how long each, and what of each
// to keep.
struct HeadsWanted {
  std::size_t files = 0;
  std::size_t head_size = 0;
  HeadStretchesOf stretches = nullptr;
};

}  // namespace

// Heads of one snapshot's files being read ahead: the readers, and which entries' heads they
// read, a bit an entry (a head's slot is how many entries before it have one), far less than
// a number a head.
struct HeadsAhead {
  // The next head queued, of the entry `index` (above those queued before).
  void Queued(std::size_t index) {
    const std::size_t word = index / 64;
    while (queued_bits.size() <= word) {
      queued_bits.push_back(0);
      queued_before.push_back(queued);
    }
    queued_bits[word] |= std::uint64_t{1} << (index % 64);
    ++queued;
  }
  // The slot of the entry's head, if it was queued.
  std::optional<std::size_t> SlotOf(std::size_t index) const {
    const std::size_t word = index / 64;
    if (word >= queued_bits.size()) return std::nullopt;
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if ((queued_bits[word] & bit) == 0) return std::nullopt;
    return queued_before[word] +
           static_cast<std::size_t>(std::popcount(queued_bits[word] & (bit - 1)));
  }

  const DosSnapshot* snapshot = nullptr;
  std::unique_ptr<HostHeadsAhead> readers;
  std::vector<std::uint64_t> queued_bits;    // entry i is bit i % 64 of word i / 64
  std::vector<std::uint32_t> queued_before;  // by word: the heads of the entries before it
  std::uint32_t queued = 0;
};

namespace {

// One reading of a directory, and the heads of its files being read ahead, if they are.
struct Reading {
  std::unique_ptr<DosSnapshot> snapshot;
  std::unique_ptr<HeadsAhead> heads;
};

// One reading of a host directory. Entries that are neither regular files nor directories, once
// links are followed, are left out: opening one could block or read without end. The heads of
// the regular files kept that are not hidden are read ahead as they come, when they are wanted.
HostResult<Reading> ReadSnapshot(const std::string& host_path, DosExtensionFilter keep,
                                 HeadsWanted wanted) {
  DirectoryStream stream;
  if (HostResult<HostDone> opened = stream.Open(host_path); !opened.Ok()) {
    return HostFailure(opened.Error());
  }
  HostDirectoryIdentity identity{host_path, 0, 0};
  if (const HostResult<HostFileStatus> own = StatusAt(stream.Descriptor(), "."); own.Ok()) {
    identity.device = own.Value().device;
    identity.inode = own.Value().inode;
    // Only the root is its own parent; the current directory may be the root.
    if (host_path == ".") {
      const HostResult<HostFileStatus> parent = StatusAt(stream.Descriptor(), "..");
      identity.root = parent.Ok() && parent.Value().device == identity.device &&
                      parent.Value().inode == identity.inode;
    }
  }
  auto snapshot = std::make_unique<DosSnapshot>(std::move(identity), keep);
  // After the snapshot, so that on every way out the readers stop before its names go.
  std::unique_ptr<HeadsAhead> heads;
  if (wanted.files != 0 && snapshot->Identity().inode != 0) {
    const HostDirectoryIdentity& own = snapshot->Identity();
    std::unique_ptr<HostHeadsAhead> readers =
        HostHeadsAhead::Start(HeadsDirectory::At(own.path, own.device, own.inode),
                              HeadsKept{wanted.head_size, wanted.stretches}, wanted.files);
    if (readers) {
      heads = std::make_unique<HeadsAhead>();
      heads->snapshot = snapshot.get();
      heads->readers = std::move(readers);
    }
  }
  for (;;) {
    HostResult<std::optional<HostDirectoryEntry>> next = stream.Next();
    if (!next.Ok()) return HostFailure(next.Error());
    if (!next.Value()) break;
    const HostDirectoryEntry& entry = *next.Value();
    DosEntryClass found = DosClassOf(entry.type);
    if (found == DosEntryClass::LookAtIt) {
      // Only the host can tell what a link leads to; dangling and looping links drop out.
      const HostResult<HostFileStatus> target = StatusAt(stream.Descriptor(), entry.name.data());
      if (!target.Ok()) {
        const DosError dos_error = DosErrorOfHost(target.Error());
        if (IsCritical(dos_error) || dos_error == DosError::NotEnoughMemory) {
          return HostFailure(target.Error());
        }
        continue;
      }
      found = DosClassOf(target.Value().type);
    }
    if (found == DosEntryClass::LeftOut) continue;
    const DosEntryKind kind =
        found == DosEntryClass::Directory ? DosEntryKind::Directory : DosEntryKind::File;
    const std::size_t index = snapshot->Size();
    if (!snapshot->Add(entry.name, kind)) return HostFailure(ENOMEM);
    if (heads && snapshot->Size() != index && kind == DosEntryKind::File &&
        (snapshot->SearchAttributesAt(index) & kAttrHidden) == 0) {
      // More of them than are ever listed (or no memory for one more): none is read ahead.
      if (!heads->readers->Queue(snapshot->ZeroTerminatedNameAt(index))) {
        heads.reset();
        continue;
      }
      heads->Queued(index);
    }
  }
  if (heads) heads->readers->Close();
  return Reading{std::move(snapshot), std::move(heads)};
}

}  // namespace

DosResult<std::string> Drive::CurrentDirectory() {
  if (!current_directory_) {
    HostResult<std::string> current = CurrentHostDirectory();
    if (!current.Ok()) {
      const DosFailure failure = DosFailureOfHost(current.Error());
      if (failure.error == DosError::NotEnoughMemory) return failure;
      return DosFailure{DosError::PathNotFound, failure.host_error};
    }
    current_directory_ = std::move(current).Value();
  }
  return *current_directory_;
}

DosResult<DosSnapshot*> Drive::SnapshotOf(const std::string& host_path, DosExtensionFilter keep,
                                          SearchListing listing) {
  const auto known = snapshots_.find(host_path);
  if (known != snapshots_.end()) {
    if (known->second->Kept().Covers(keep)) return known->second.get();
    keep = DosExtensionFilter{};
    listing = SearchListing::Some;
  }
  ++readings_;
  HeadsWanted wanted;
  if (listing == SearchListing::EveryKeptFile) {
    wanted = {heads_ahead_files_, heads_ahead_size_, heads_ahead_stretches_};
  }
  try {
    HostResult<Reading> read = ReadSnapshot(host_path, keep, wanted);
    if (!read.Ok()) return DosFailureOfHost(read.Error());
    Reading& reading = read.Value();
    DosSnapshot* snapshot = reading.snapshot.get();
    if (known != snapshots_.end()) {
      replaced_.push_back(std::move(known->second));
      known->second = std::move(reading.snapshot);
    } else {
      snapshots_.emplace(host_path, std::move(reading.snapshot));
    }
    if (reading.heads) heads_ahead_ = std::move(reading.heads);
    return snapshot;
  } catch (const std::bad_alloc&) {
    // The snapshot, if it got made, is gone with the unwinding.
    return DosFailureOfHost(ENOMEM);
  }
}

DosResult<std::string> Drive::FindSubdirectory(const std::string& parent, std::string_view typed,
                                               std::string_view component) {
  // The name exactly as typed, then exactly as the tail holds it.
  const std::string_view exact[] = {typed, component};
  for (std::size_t i = 0; i < (typed == component ? 1u : 2u); ++i) {
    const HostResult<HostFileStatus> found = StatusOfPath(JoinHostPath(parent, exact[i]));
    if (found.Ok()) {
      if (found.Value().type == HostFileType::Directory) return std::string(exact[i]);
      continue;
    }
    const DosError error = DosErrorOfHost(found.Error());
    if (IsAbsent(error)) continue;
    if (error == DosError::AccessDenied || IsCritical(error) ||
        error == DosError::NotEnoughMemory) {
      return DosFailureOfHost(found.Error());
    }
  }

  DosResult<DosSnapshot*> read = SnapshotOf(parent);
  if (!read.Ok()) return AsPathError(read.Failure());
  DosSnapshot& directory = *read.Value();
  std::optional<std::string_view> best;
  for (std::size_t i = 0; i < directory.Size(); ++i) {
    if (directory.KindAt(i) != DosEntryKind::Directory) continue;
    const std::string_view name = directory.HostNameAt(i);
    if (!EqualIgnoringAsciiCase(name, component)) continue;
    if (!best || name < *best) best = name;
  }
  if (best) return std::string(*best);
  const std::optional<std::size_t> index =
      directory.IndexOfDosName(UpperAscii(CutToDosName(component)));
  if (index && directory.KindAt(*index) == DosEntryKind::Directory) {
    return std::string(directory.HostNameAt(*index));
  }
  return DosError::PathNotFound;
}

DosResult<std::string> Drive::ResolveDirectory(const SpelledPath& dos_directory) {
  const std::string_view rest = dos_directory.Dos();
  const std::string_view typed = dos_directory.Typed();
  std::size_t offset = 0;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (UpperAscii(rest[0]) != 'C') return DosError::InvalidDrive;
    offset = 2;
  }
  // The limit is the host's, on the text the user typed; the host directory it leads to may
  // lie deeper, as the current directory may.
  if (rest.size() - offset >= HostPathLimit()) return DosError::PathNotFound;

  // A relative path stays relative to the current directory ("."), so that it is looked up
  // from there however deep the current directory lies; only one that climbs above it needs
  // the current directory's name.
  std::string path = ".";
  if (offset < rest.size() && IsSeparator(rest[offset])) {
    path = "/";
    ++offset;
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
    if (component.upper.empty()) return DosError::PathNotFound;
    if (component.upper == "..") {
      if (!components.empty()) {
        components.pop_back();
      } else {
        if (path == ".") {
          DosResult<std::string> current = CurrentDirectory();
          if (!current.Ok()) return current;
          path = std::move(current).Value();
        }
        if (path == "/") return DosError::PathNotFound;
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
    path = JoinHostPath(path, found.Value());
  }
  return path;
}

DosResult<int> Drive::DescriptorOf(const DosSnapshot& snapshot) {
  if (open_directory_.IsOpen() && open_path_ == snapshot.HostPath()) return open_directory_.Get();
  open_directory_ = FileDescriptor();  // one open directory at a time
  open_path_.clear();
  HostResult<FileDescriptor> opened = OpenHostDirectory(snapshot.HostPath());
  if (!opened.Ok()) return AsPathError(DosErrorOfHost(opened.Error()));
  const int fd = opened.Value().Get();
  const HostDirectoryIdentity& identity = snapshot.Identity();
  if (const HostResult<HostFileStatus> own = StatusAt(fd, ".");
      own.Ok() && identity.inode != 0 &&
      (own.Value().device != identity.device || own.Value().inode != identity.inode)) {
    return DosError::PathNotFound;  // another directory has taken its place
  }
  open_directory_ = std::move(opened).Value();
  open_path_ = snapshot.HostPath();
  return fd;
}

DosResult<HostFileStatus> Drive::StatusIn(const DosSnapshot& snapshot, const char* name) {
  const DosResult<int> fd = DescriptorOf(snapshot);
  if (!fd.Ok()) return fd.Error();
  HostResult<HostFileStatus> found = StatusAt(fd.Value(), name);
  if (!found.Ok()) return DosErrorOfHost(found.Error());
  return found.Value();
}

DosResult<DosEntryDetails> Drive::DetailsOf(const DosSnapshot& snapshot, std::size_t index) {
  const DosResult<HostFileStatus> found = StatusIn(snapshot, snapshot.ZeroTerminatedNameAt(index));
  if (!found.Ok()) return found.Error();
  DosEntryDetails details{snapshot.SearchAttributesAt(index),
                          StampOf(found.Value().modified_seconds), 0};
  if (snapshot.KindAt(index) == DosEntryKind::File && found.Value().type == HostFileType::Regular) {
    if (!found.Value().owner_writable) details.attributes |= kAttrReadOnly;
    details.size = DosSizeOf(found.Value().size);
  }
  return details;
}

DosResult<DosEntryDetails> Drive::DotDetailsOf(const DosSnapshot& snapshot, std::string_view dots) {
  const DosResult<HostFileStatus> found = StatusIn(snapshot, dots == "." ? "." : "..");
  if (!found.Ok()) return found.Error();
  return DosEntryDetails{kAttrDirectory, StampOf(found.Value().modified_seconds), 0};
}

Drive::Drive() = default;

Drive::~Drive() = default;

void Drive::ReadHeadsAhead(std::size_t files, std::size_t head_size, HeadStretchesOf stretches) {
  heads_ahead_files_ = head_size == 0 || head_size > kHeadAheadSize ? 0 : files;
  heads_ahead_size_ = head_size;
  heads_ahead_stretches_ = stretches;
}

std::size_t Drive::AwaitHeadsAhead(AfterHeadsRead after) {
  if (!heads_ahead_) return 0;
  return heads_ahead_->readers->AwaitRead(after);
}

std::optional<DosFile> Drive::HeadAheadOf(const DosEntryRef& entry, int directory_fd) {
  if (!heads_ahead_ || entry.directory != heads_ahead_->snapshot) return std::nullopt;
  const std::optional<std::size_t> slot = heads_ahead_->SlotOf(entry.index);
  if (!slot) return std::nullopt;
  const std::optional<HostHeadAhead> head = heads_ahead_->readers->Take(*slot, directory_fd);
  if (!head) return std::nullopt;
  return DosFile(head->kept, head->filled);
}

DosResult<DosFile> Drive::OpenListedFile(const DosEntryRef& entry) {
  if (entry.directory == nullptr || entry.index >= entry.directory->Size()) {
    return DosError::FileNotFound;
  }
  const DosResult<int> fd = DescriptorOf(*entry.directory);
  if (!fd.Ok()) return fd.Error();
  // A head read ahead stands for the file only while the name still leads to that file, as it
  // was when the report began: one gone, replaced or written to since is opened as it is now.
  // The readers' directory is this one: the descriptor above found it unchanged.
  if (std::optional<DosFile> ahead = HeadAheadOf(entry, fd.Value())) return std::move(*ahead);
  HostResult<HostOpenedFile> opened =
      OpenFileAt(fd.Value(), entry.directory->ZeroTerminatedNameAt(entry.index));
  if (!opened.Ok()) return DosFailureOfHost(opened.Error());
  // A pipe or device swapped in for the name since it was listed is never read.
  if (opened.Value().type != HostFileType::Regular) return DosError::InvalidAccess;
  return DosFile(std::move(opened).Value());
}

std::optional<std::size_t> Drive::FileNamedAsTyped(const DosSnapshot& directory,
                                                   std::string_view typed) const {
  if (typed.empty()) return std::nullopt;
  for (std::size_t i = 0; i < directory.Size(); ++i) {
    if (directory.KindAt(i) == DosEntryKind::File && directory.HostNameAt(i) == typed) return i;
  }
  return std::nullopt;
}

std::string_view Drive::HostNameOf(const DosEntryRef& entry) const {
  if (entry.directory == nullptr || entry.index >= entry.directory->Size()) return {};
  return entry.directory->HostNameAt(entry.index);
}

std::string Drive::HostPathOf(const DosEntryRef& entry) const {
  if (entry.directory == nullptr) return {};
  std::string_view directory = entry.directory->HostPath();
  // A directory below the current one is known by its path from there ("." or "./SUB").
  if (directory == ".") {
    directory = {};
  } else if (directory.starts_with("./")) {
    directory.remove_prefix(2);
  } else if (current_directory_ && *current_directory_ != "/") {
    const std::string_view current = *current_directory_;
    if (directory == current) {
      directory = {};
    } else if (directory.starts_with(current) && directory[current.size()] == '/') {
      directory.remove_prefix(current.size() + 1);
    }
  }
  return directory.empty() ? std::string(HostNameOf(entry))
                           : JoinHostPath(directory, HostNameOf(entry));
}

DosResult<std::size_t> DosFile::ReadHead(std::span<unsigned char> head) {
  if (ahead_) {
    UnpackHeadStretches(kept_, head);
    return std::min(filled_, head.size());
  }
  HostResult<std::size_t> read = ReadFileHead(opened_, head);
  if (!read.Ok()) return DosFailureOfHost(read.Error());
  return read.Value();
}

}  // namespace kirvo
