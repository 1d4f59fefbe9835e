#include "archive/archive_walk.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "archive/archive_names.hpp"
#include "archive/directory_job.hpp"
#include "archive/packed_names.hpp"
#include "archive/skip_reason.hpp"
#include "archive/walk_ahead.hpp"
#include "host/directory_stream.hpp"
#include "host/file_head.hpp"
#include "host/file_system.hpp"
#include "host/heads_ahead.hpp"
#include "host/process.hpp"
#include "host/text_services.hpp"
#include "ordering/extension_order.hpp"
#include "report/macro_head.hpp"
#include "text/quote.hpp"
#include "text/text.hpp"

namespace kirvo {
namespace {

// The DOS extensions of the names a directory contributes: a name with nothing before its last
// dot but dots (`.wpm`, `..edm`) has none, as its alias `WPM~1` shows.
constexpr std::array<DosExtension, 3> kMacroExtensions = {
    DosExtension{'W', 'P', 'M'}, DosExtension{'E', 'D', 'M'}, DosExtension{' ', ' ', ' '}};

// A directory contributes the files whose name ends in `.wpm` or `.edm`, in any case.
bool IsMacroName(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string ending = UpperAscii(name.substr(name.size() - 4));
  return ending == ".WPM" || ending == ".EDM";
}

// Errors that say a name is a dangling or looping link, or that a directory became something
// that is not followed: nothing to read, nothing failed.
bool IsNothingThere(int error) {
  return error == ENOENT || error == ELOOP || error == ENOTDIR;
}

// At most this many heads of one directory are read ahead; the rest are read in turn.
constexpr std::size_t kMostHeadsAhead = 2500;
// Of each head read ahead, what a record and a reason for passing a file over are made of.
constexpr HeadsKept kWalkHeadsKept{HeadSize, MacroHeadStretches};

// The macro files of one directory, packed: each costs its name's bytes, a zero and a handle,
// so that a directory of a million macros costs what sorting their names needs. The few with a
// place among the head readers or a reason to be passed over keep it on the side.
class MacroFiles {
 public:
  // `slot`: its place in the head readers' queue; `skipped`: with -v, for a name that is no
  // regular file, why it is not listed. The name stays where it is until the files go.
  const char* Add(std::string_view name, std::size_t slot, std::string skipped = {}) {
    const PackedNames::Handle handle = names_.Add(name);
    files_.push_back(handle);
    if (slot != kNone) slots_.push_back({handle, static_cast<std::uint32_t>(slot)});
    if (!skipped.empty()) skipped_.push_back({handle, std::move(skipped)});
    return names_.At(handle);
  }
  std::size_t Size() const { return files_.size(); }

  // The DOS listing's order: extension, then the name before it, as DOS reads them (ASCII
  // letters in upper case), then the host name's own bytes between case twins. Every name
  // ends in a dot and a three-letter extension.
  void Sort() {
    std::sort(files_.begin(), files_.end(), [this](PackedNames::Handle a, PackedNames::Handle b) {
      const std::string_view x = names_.View(a);
      const std::string_view y = names_.View(b);
      const auto upper = [](char c) { return static_cast<unsigned char>(UpperAscii(c)); };
      for (std::size_t i = 0; i < 3; ++i) {
        const unsigned char p = upper(x[x.size() - 3 + i]);
        const unsigned char q = upper(y[y.size() - 3 + i]);
        if (p != q) return p < q;
      }
      const std::size_t x_base = x.size() - 4;
      const std::size_t y_base = y.size() - 4;
      for (std::size_t i = 0; i < std::min(x_base, y_base); ++i) {
        const unsigned char p = upper(x[i]);
        const unsigned char q = upper(y[i]);
        if (p != q) return p < q;
      }
      if (x_base != y_base) return x_base < y_base;
      return x < y;
    });
  }

  const char* Name(std::size_t i) const { return names_.At(files_[i]); }
  std::string_view NameView(std::size_t i) const { return names_.View(files_[i]); }
  std::size_t Slot(std::size_t i) const {
    const auto found = Find(slots_, files_[i]);
    return found == slots_.end() ? static_cast<std::size_t>(-1) : found->second;
  }
  const std::string* Skipped(std::size_t i) const {
    const auto found = Find(skipped_, files_[i]);
    return found == skipped_.end() ? nullptr : &found->second;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The side lists are in the order the names were added, and so of their handles.
  template <typename Value>
  static typename std::vector<std::pair<PackedNames::Handle, Value>>::const_iterator Find(
      const std::vector<std::pair<PackedNames::Handle, Value>>& side, PackedNames::Handle handle) {
    const auto found =
        std::lower_bound(side.begin(), side.end(), handle,
                         [](const std::pair<PackedNames::Handle, Value>& kept,
                            PackedNames::Handle wanted) { return kept.first < wanted; });
    return found != side.end() && found->first == handle ? found : side.end();
  }

  PackedNames names_;
  std::vector<PackedNames::Handle> files_;
  std::vector<std::pair<PackedNames::Handle, std::uint32_t>> slots_;
  std::vector<std::pair<PackedNames::Handle, std::string>> skipped_;
};
// The heads of up to kMostHeadsAhead macro files of a sorted directory from `from` on, read
// ahead on the head readers.
class HeadStretch {
 public:
  HeadStretch() = default;
  HeadStretch(const MacroFiles& files, const HeadsDirectory& where, std::size_t from)
      : from_(from) {
    if (from >= files.Size()) return;
    readers_ = HostHeadsAhead::Start(where, kWalkHeadsKept, kMostHeadsAhead);
    if (!readers_) return;
    const std::size_t end = std::min(files.Size(), from + kMostHeadsAhead);
    slots_.assign(end - from, kNone);
    std::uint32_t queued = 0;
    for (std::size_t i = from; i < end; ++i) {
      // What is no regular file is never handed to a reader.
      if (files.Skipped(i) != nullptr) continue;
      if (!readers_->Queue(files.Name(i))) break;
      slots_[i - from] = queued++;
    }
    readers_->Close();
  }

  std::optional<HostHeadAhead> Take(std::size_t i, int directory_fd) {
    if (!readers_ || i < from_ || i - from_ >= slots_.size() || slots_[i - from_] == kNone) {
      return std::nullopt;
    }
    return readers_->Take(slots_[i - from_], directory_fd);
  }

 private:
  static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);
  std::unique_ptr<HostHeadsAhead> readers_;
  std::size_t from_ = 0;
  std::vector<std::uint32_t> slots_;
};

constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
// The heads of this many macros of a directory are read in turn before the head readers start.
constexpr std::size_t kFewHeads = 8;

std::string Joined(std::string_view prefix, std::string_view name) {
  std::string path(prefix);
  path.append(name);
  return path;
}

// A directory entry as the DOS view holds it, links followed.
struct LookedEntry {
  HostFileType type = HostFileType::Other;
  bool link = false;
};

// A worker leaves a directory of more entries than this to the walk, which reads it with all
// the head readers and alone: a few such directories read at once would hold many times what
// one needs (one more on a worker beside the walk's gained no time: the head readers are busy).
constexpr std::size_t kMostEntriesOnAWorker = 10000;

// Whether `opened` is the directory of that device and inode: one that took its place since
// it was read is not it.
bool IsTheDirectory(const HostResult<FileDescriptor>& opened, const DirectoryIdentity& identity) {
  if (!opened.Ok()) return false;
  const HostResult<HostFileStatus> status = StatusOfOpenFile(opened.Value().Get());
  return status.Ok() && DirectoryIdentity{status.Value().device, status.Value().inode} == identity;
}

// The directory named on the command line, opened again by the path named: the one that was
// read, by its device and inode, or ENOENT.
HostResult<FileDescriptor> OpenTopAgain(const NamedTop& top, const DirectoryIdentity& identity) {
  HostResult<FileDescriptor> opened = OpenHostDirectory(top.path);
  if (opened.Ok() && !IsTheDirectory(opened, identity)) return HostFailure(ENOENT);
  return opened;
}

// The directory `at`, read before, opened from `from` (open as `from_fd`), a directory above
// it: by its name where `from` is its parent, else by the path between, beneath `from`. It must
// be the directory that was read, by its device and inode, or ENOENT.
HostResult<FileDescriptor> OpenBelow(int from_fd, const DirectoryRecord& from,
                                     const DirectoryRecord& at, HostLinks links,
                                     HostBeneath route) {
  HostResult<FileDescriptor> opened =
      at.up == &from ? OpenDirectoryAt(from_fd, from.subdirectories.At(at.place), links)
                     : OpenDirectoryBeneath(from_fd, at.PathFrom(&from), route);
  if (opened.Ok() && !IsTheDirectory(opened, *at.device_and_inode)) return HostFailure(ENOENT);
  return opened;
}

// A directory this many levels below the nearest one a thread keeps open (or the top one) is
// opened from an anchor on the way: the directory above it at the last depth that is a multiple
// of the stride, kept, so that the directories of the levels near it come from there by short
// paths (on the way back up a deep chain the workers take the levels above in turn).
constexpr std::size_t kLevelsWorthAnAnchor = 32;
constexpr std::size_t kAnchorStride = 64;

// The directory `at`, read before, open on this thread: kept open by it, or opened from the
// nearest directory above it that it keeps open (the top one opened by the path named, where
// none is), by its path from there. Either way it must be the directory that was read, by its
// device and inode; it is kept for the jobs after. The descriptor is this thread's only.
HostResult<int> OpenOnThisThread(KeptDirectories& kept, const DirectoryRecord& at,
                                 const NamedTop& top, HostLinks links, HostBeneath route) {
  const DirectoryRecord* from = &at;
  std::optional<int> open;
  std::size_t levels = 0;
  for (;;) {
    if (!from->device_and_inode) return HostFailure(ENOENT);
    const auto& [device, inode] = *from->device_and_inode;
    open = kept.Find(from, device, inode);
    if (open || from->up == nullptr) break;
    from = from->up;
    ++levels;
  }
  if (!open) {
    HostResult<FileDescriptor> opened = OpenTopAgain(top, *from->device_and_inode);
    if (!opened.Ok()) return HostFailure(opened.Error());
    const auto& [device, inode] = *from->device_and_inode;
    open = kept.Keep(from, device, inode, std::move(opened).Value());
  }
  if (levels > kLevelsWorthAnAnchor) {
    std::size_t depth = levels;
    for (const DirectoryRecord* above = from; above->up != nullptr; above = above->up) ++depth;
    const std::size_t anchor_depth = (depth - 1) / kAnchorStride * kAnchorStride;
    if (anchor_depth > depth - levels) {
      const DirectoryRecord* anchor = &at;
      for (std::size_t i = depth; i > anchor_depth; --i) anchor = anchor->up;
      HostResult<FileDescriptor> opened = OpenBelow(*open, *from, *anchor, links, route);
      if (opened.Ok()) {
        const auto& [device, inode] = *anchor->device_and_inode;
        open = kept.Keep(anchor, device, inode, std::move(opened).Value());
        from = anchor;
      }
    }
  }
  if (from == &at) return *open;
  HostResult<FileDescriptor> opened = OpenBelow(*open, *from, at, links, route);
  if (!opened.Ok()) return HostFailure(opened.Error());
  const auto& [device, inode] = *at.device_and_inode;
  return kept.Keep(&at, device, inode, std::move(opened).Value());
}

// Reads directories: the same on every thread, each thread with its own stream.
class DirectoryReader : public JobReader {
 public:
  DirectoryReader(const ArchiveRequest& request, ByteSink& out) : request_(request), out_(out) {
    for (const std::string& glob : request.excluded_directories) excluded_.emplace_back(glob);
  }

  // Whether `-v` asks why what is passed over is.
  bool Told() const { return request_.skips == SkipNotes::Told; }

  // The pattern of --exclude-dir that a directory's name matches, if one does.
  const std::string* ExcludedBy(const std::string& name) const {
    for (std::size_t i = 0; i < excluded_.size(); ++i) {
      if (excluded_[i].Matches(name)) return &request_.excluded_directories[i];
    }
    return nullptr;
  }

  // How the walk tells a loop, for the directories it reads itself (on its own thread).
  void AskForLoops(std::function<bool(const std::pair<std::uint64_t, std::uint64_t>&)> is_loop) {
    is_loop_ = std::move(is_loop);
  }

  // What the paths in a directory's parent start with, where the walk keeps it for the
  // directory it reads itself: the paths of a deep directory cost their own bytes, not a walk
  // up the records above it. Nothing where the walk does not keep it.
  void AskForPrefixes(std::function<const std::string*(const DirectoryRecord&)> parent_prefix) {
    parent_prefix_ = std::move(parent_prefix);
  }

  // How the walk opens, in its own descriptor table, the directory that one it reads itself was
  // found in, where it has no descriptor of it: a worker read that one.
  void AskForDirectories(std::function<HostResult<int>(const DirectoryRecord&)> open_directory) {
    open_directory_ = std::move(open_directory);
  }

  JobRead Read(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads, ReadBy by,
               WorkSeat* seat) override {
    // The walk reads a directory itself only when it is the next to pass on: what it says can
    // go out as it is found.
    if (by == ReadBy::Walk) job.notes.StreamTo(out_);
    try {
      const JobRead read = ReadJob(job, stream, heads, by, seat);
      job.bytes =
          sizeof job + sizeof job.record + job.notes.Bytes() + job.record.subdirectories.Bytes();
      return read;
    } catch (const std::bad_alloc&) {
      job.record.subdirectories.Clear();
      if (by == ReadBy::Walk) job.record.directory = FileDescriptor();
      job.notes.Clear();
      job.notes.RanOutOfMemory();
      return JobRead::Read;
    }
  }

  // A file that was a regular file when it was looked at: its record when it is a macro.
  // `dos_name` gives its DOS name, for the JSON record only. `ahead`: its head as a reader
  // read it, if one did (only a regular file's, unchanged since).
  template <typename DosName>
  bool ListFile(int directory_fd, const char* name, const std::string& path, DosName&& dos_name,
                Notes& notes, const HostReopenRoute& route,
                const HostHeadAhead* ahead = nullptr) const {
    MacroHead head{};
    HostFileIdentity identity;
    if (ahead != nullptr) {
      UnpackHeadStretches(ahead->kept, head);
      identity = ahead->identity;
    } else {
      const HostResult<HostHead> read = ReadHeadAt(directory_fd, name, head, route);
      if (!read.Ok()) {
        notes.Fail(path, read.Error());
        return false;
      }
      if (read.Value().type != HostFileType::Regular) {
        if (Told()) notes.Tell(SkippedLine(path, "no longer a regular file, not read"));
        return false;
      }
      identity = read.Value().identity;
    }
    if (!IsMacro(head)) {
      if (Told()) notes.Tell(SkippedLine(path, NotAMacroReason(head, identity.size)));
      return false;
    }
    const std::string description = MacroDescription(head);
    if (!request_.records.Keeps(description)) return false;
    ArchiveRecord record{path,
                         std::nullopt,
                         description,
                         identity.size,
                         identity.modified_seconds,
                         HeadFieldsOf(head)};
    std::optional<std::string> dos;
    if (Json()) {
      dos = dos_name();
      record.dos_name = dos;
    }
    notes.Put(request_.records.Record(record));
    return true;
  }

  // The entry's type, links followed; nothing for what the DOS view leaves out (dangling and
  // looping links, pipes, sockets, devices) and for an entry that could not be looked at, which
  // `path` names in `notes` when it is one the listing needs.
  static std::optional<LookedEntry> Look(const HostDirectoryEntry& entry, int directory_fd,
                                         const std::string* path, Notes* notes) {
    switch (entry.type) {
      case HostEntryType::Regular:
        return LookedEntry{HostFileType::Regular, false};
      case HostEntryType::Directory:
        return LookedEntry{HostFileType::Directory, false};
      case HostEntryType::Other:
        return std::nullopt;
      case HostEntryType::Unknown:
        break;
    }
    const HostResult<HostEntryLook> look = LookAt(directory_fd, entry.name.data());
    if (!look.Ok()) {
      if (path != nullptr && !IsNothingThere(look.Error())) notes->Fail(*path, look.Error());
      return std::nullopt;
    }
    if (look.Value().type == HostFileType::Other) return std::nullopt;
    return LookedEntry{look.Value().type, look.Value().link};
  }

  bool Json() const { return request_.records.Json(); }

  // With -v: why an entry that Look() left out is not listed (a FIFO, a device, a socket, a
  // link that leads nowhere); nothing where Look() found a failure, which is told already.
  static std::optional<std::string> LeftOutReason(const HostDirectoryEntry& entry,
                                                  int directory_fd) {
    const HostResult<HostEntryLook> look = LookAt(directory_fd, entry.name.data());
    if (!look.Ok()) {
      if (!IsNothingThere(look.Error())) return std::nullopt;
      return NowhereReason(look.Error());
    }
    if (look.Value().type != HostFileType::Other) return std::nullopt;
    return std::string(SpecialFileReason(look.Value().special));
  }

  static std::string ExcludedReason(const std::string& glob) {
    return "excluded by --exclude-dir " + QuotedForDiagnostic(glob);
  }

  // The links to directories a tree's walk goes through (`-R`); the loops they make end at a
  // directory listed before, by its device and inode.
  HostLinks FollowedLinks() const {
    return request_.links == DirectoryLinks::FollowAll ? HostLinks::Follow : HostLinks::DoNotFollow;
  }

  // The walk's own way back from a head's inode to its file, opened on its thread when first
  // needed: a worker's is its seat's.
  const HostReopenRoute& WalkRoute() {
    if (!walk_route_) walk_route_.emplace(HostReopenRoute::ForThisThread());
    return *walk_route_;
  }

  // How a directory is opened again by its path from one above it. Where every link is
  // followed, the path may lead through some; what it leads to is checked all the same.
  HostBeneath BeneathRoute() const {
    return request_.links == DirectoryLinks::FollowAll ? HostBeneath::FollowingLinks
                                                       : HostBeneath::Kernel;
  }

 private:
  bool Recursive() const { return request_.depth == ArchiveDepth::Recursive; }

  // The directory a job's directory was found in: for the walk, the one it has open (or opens)
  // in its own table; for a worker, one its thread keeps open.
  HostResult<int> ParentOf(DirectoryJob& job, ReadBy by, WorkSeat* seat) const {
    if (by == ReadBy::Worker) {
      return OpenOnThisThread(seat->Kept(), *job.record.up, job.top, FollowedLinks(),
                              BeneathRoute());
    }
    if (open_directory_) return open_directory_(*job.record.up);
    return HostFailure(EBADF);
  }

  JobRead ReadJob(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads, ReadBy by,
                  WorkSeat* seat) {
    DirectoryRecord& record = job.record;
    FileDescriptor directory;
    if (record.up != nullptr) {
      const HostResult<int> parent = ParentOf(job, by, seat);
      if (!parent.Ok()) {
        job.notes.Fail(job.Path(), parent.Error());
        return JobRead::Read;
      }
      // A directory that has become a link since it was read is not followed either.
      HostResult<FileDescriptor> opened = OpenDirectoryAt(
          parent.Value(), record.up->subdirectories.At(record.place), FollowedLinks());
      if (!opened.Ok()) {
        if (opened.Error() != ELOOP && opened.Error() != ENOTDIR) {
          job.notes.Fail(job.Path(), opened.Error());
        }
        return JobRead::Read;
      }
      directory = std::move(opened).Value();
    } else {
      HostResult<FileDescriptor> opened = OpenHostDirectory(job.top.path);
      if (!opened.Ok()) {
        job.notes.Fail(job.Path(), opened.Error());
        return JobRead::Read;
      }
      directory = std::move(opened).Value();
    }
    // Without its device and inode a directory could not be told from one above it: a loop
    // through it would go on for ever. It is a failure, as one that cannot be opened is.
    const HostResult<HostFileStatus> own = StatusOfOpenFile(directory.Get());
    if (!own.Ok()) {
      job.notes.Fail(job.Path(), own.Error());
      return JobRead::Read;
    }
    record.device_and_inode.emplace(own.Value().device, own.Value().inode);
    // What the walk reads itself goes out as it is found: a loop is left out before that.
    if (by == ReadBy::Walk && record.up != nullptr && is_loop_ && record.device_and_inode) {
      job.loop =
          is_loop_(*record.device_and_inode) ? DirectoryJob::Loop::Yes : DirectoryJob::Loop::No;
      if (job.loop == DirectoryJob::Loop::Yes) return JobRead::Read;
    }
    std::optional<FileDescriptor> listed =
        ListFilesOf(std::move(directory), job, stream, heads, by,
                    seat != nullptr ? seat->Route() : WalkRoute());
    if (!listed) {
      // Left to the walk, which opens it again: nothing of this reading stays.
      job.notes.Clear();
      record.subdirectories.Clear();
      record.device_and_inode.reset();
      job.listed = false;
      return JobRead::LeftToWalk;
    }
    if (record.subdirectories.Empty()) return JobRead::Read;
    record.subdirectories.Sort();
    if (by == ReadBy::Worker) {
      // On this thread's table: the directories in it are opened in it by whichever thread
      // comes to them, this one from here.
      const auto& [device, inode] = *record.device_and_inode;
      seat->Kept().Keep(&record, device, inode, std::move(*listed));
    } else {
      record.directory = std::move(*listed);
    }
    return JobRead::Read;
  }

  // Where the head readers find a directory: by its path and identity, each reader opening it
  // in a descriptor table of its own, so that their opens and closes never wait on each other's
  // (one directory of 100,000 macros: 40 s of system time in the shared table's lock); where
  // its identity is not known, through the walk's descriptor, in the shared table.
  static HeadsDirectory HeadsWhere(const DirectoryJob& job, int directory_fd) {
    if (!job.record.device_and_inode) return HeadsDirectory::Open(directory_fd);
    const auto& [device, inode] = *job.record.device_and_inode;
    return HeadsDirectory::At(job.Path(), device, inode);
  }

  // Reads a directory to its end and lists its macro files, and (when recursive) keeps the
  // names of the directories in it; gives back the directory. Nothing when a worker leaves it.
  std::optional<FileDescriptor> ListFilesOf(FileDescriptor directory, DirectoryJob& job,
                                            DirectoryStream& stream, HeadReaders heads, ReadBy by,
                                            const HostReopenRoute& route) {
    // What the paths in it start with, worked out from the records above it only when needed.
    std::optional<std::string> prefix_kept;
    const auto prefix = [&]() -> const std::string& {
      if (prefix_kept) return *prefix_kept;
      const std::string* above = by == ReadBy::Walk && job.record.up != nullptr && parent_prefix_
                                     ? parent_prefix_(job.record)
                                     : nullptr;
      if (above == nullptr) {
        prefix_kept = job.Prefix();
      } else {
        const std::string_view name = job.record.Name(job.top);
        std::string made;
        made.reserve(above->size() + name.size() + 1);
        made.append(*above).append(name).push_back('/');
        prefix_kept = std::move(made);
      }
      return *prefix_kept;
    };
    Notes& notes = job.notes;
    ArchiveDosNames names(kMacroExtensions);
    MacroFiles files;
    // The heads are read on a few threads while the directory is still being read, of the
    // names as the files keep them (which never move).
    std::size_t queued = 0;
    std::unique_ptr<HostHeadsAhead> readers;
    // With -v, the directories in it that are not walked, and why; told by name after its files.
    std::vector<std::pair<std::string, std::string>> passed_over;
    stream.Open(std::move(directory));
    for (;;) {
      HostResult<std::optional<HostDirectoryEntry>> next = stream.Next();
      if (!next.Ok()) {
        // What was read is still listed.
        notes.Fail(job.Path(), next.Error());
        break;
      }
      if (!next.Value()) break;
      const HostDirectoryEntry& entry = *next.Value();
      const bool macro_name = IsMacroName(entry.name);
      const bool named = Json() && names.Keeps(entry.name);
      const bool maybe_directory = Recursive() && (entry.type == HostEntryType::Directory ||
                                                   entry.type == HostEntryType::Unknown);
      if (!macro_name && !named && !maybe_directory) continue;
      const std::string entry_path = macro_name ? Joined(prefix(), entry.name) : std::string();
      const std::optional<LookedEntry> looked =
          Look(entry, stream.Descriptor(), macro_name ? &entry_path : nullptr, &notes);
      if (!looked && macro_name && Told()) {
        if (std::optional<std::string> reason = LeftOutReason(entry, stream.Descriptor())) {
          files.Add(entry.name, kNoSlot, std::move(*reason));
        }
      }
      if (!looked) continue;
      if (named) names.Add(entry.name);
      if (looked->type == HostFileType::Regular && macro_name) {
        // A directory of a few macros is read in turn: threads would cost more than they gain.
        if (!readers && files.Size() == kFewHeads && heads == HeadReaders::Use) {
          readers = HostHeadsAhead::Start(HeadsWhere(job, stream.Descriptor()), kWalkHeadsKept,
                                          kMostHeadsAhead);
        }
        if (!readers) {
          files.Add(entry.name, kNoSlot);
        } else {
          // Added first, so that the name the reader is given stays where it is; its slot is
          // the one the readers hand out next (never asked for once the readers are gone).
          const char* kept = files.Add(entry.name, queued);
          if (readers->Queue(kept)) {
            ++queued;
          } else {
            readers.reset();
          }
        }
      } else if (looked->type == HostFileType::Directory && Recursive()) {
        const std::string name(entry.name);
        if (looked->link && FollowedLinks() != HostLinks::Follow) {
          if (Told()) {
            passed_over.emplace_back(name,
                                     "a symbolic link to a directory, not followed (-R "
                                     "follows every link)");
          }
        } else if (const std::string* glob = ExcludedBy(name)) {
          if (Told()) passed_over.emplace_back(name, ExcludedReason(*glob));
        } else {
          job.record.subdirectories.Add(entry.name);
        }
      }
      if (by == ReadBy::Worker &&
          files.Size() + job.record.subdirectories.Size() > kMostEntriesOnAWorker) {
        stream.TakeDescriptor();
        return std::nullopt;
      }
    }
    FileDescriptor listed = stream.TakeDescriptor();
    if (readers) readers->Close();

    files.Sort();
    job.macros = static_cast<std::uint32_t>(std::min<std::size_t>(files.Size(), UINT32_MAX));
    // A directory of more macros than the readers hold has its heads read ahead in the order
    // they are listed, a stretch at a time, the next begun while the one before is taken.
    const bool in_stretches =
        !readers && heads == HeadReaders::Use && files.Size() > kMostHeadsAhead;
    HeadsDirectory where;
    HeadStretch stretch;
    HeadStretch next_stretch;
    for (std::size_t i = 0; i < files.Size(); ++i) {
      if (in_stretches && i % kMostHeadsAhead == 0) {
        if (i == 0) where = HeadsWhere(job, listed.Get());
        stretch = i == 0 ? HeadStretch(files, where, 0) : std::move(next_stretch);
        next_stretch = HeadStretch(files, where, i + kMostHeadsAhead);
      }
      const std::string_view name = files.NameView(i);
      if (const std::string* skipped = files.Skipped(i)) {
        notes.Tell(SkippedLine(Joined(prefix(), name), *skipped));
        continue;
      }
      const std::size_t slot = files.Slot(i);
      const std::optional<HostHeadAhead> ahead = in_stretches ? stretch.Take(i, listed.Get())
                                                 : readers && slot != kNoSlot
                                                     ? readers->Take(slot, listed.Get())
                                                     : std::nullopt;
      const auto dos_name = [&] { return names.DosNameOf(name); };
      if (ListFile(listed.Get(), files.Name(i), Joined(prefix(), name), dos_name, notes, route,
                   ahead ? &*ahead : nullptr)) {
        job.listed = true;
      }
    }
    // In the order the walk would have come to them.
    std::sort(passed_over.begin(), passed_over.end());
    for (const auto& [name, reason] : passed_over) {
      notes.Tell(SkippedLine(Joined(prefix(), name), reason));
    }
    return listed;
  }

  const ArchiveRequest& request_;
  ByteSink& out_;
  std::vector<HostGlob> excluded_;
  std::function<bool(const std::pair<std::uint64_t, std::uint64_t>&)> is_loop_;
  std::function<const std::string*(const DirectoryRecord&)> parent_prefix_;
  std::function<HostResult<int>(const DirectoryRecord&)> open_directory_;
  std::optional<HostReopenRoute> walk_route_;
};

using Identity = DirectoryIdentity;

// The walk keeps the directories of this many levels above the one it lists open (and the top
// one): their subdirectories are opened in them by name, and read ahead. Only what is still to
// come in the open levels is handed to the workers: with 3, a nested tree of 12 levels took
// 55 ms and 120 chains of 12 levels 71; with 10, 40 and 57 (load 19).
constexpr std::size_t kOpenLevels = 10;
// Records made ahead in one directory, and jobs lined up, at most, per directory the window
// holds: directories without subdirectories hold no descriptor once read, and a line longer
// than the window keeps the workers from waiting for the walk between small ones.
constexpr std::size_t kMadePerWindow = 8;
constexpr std::size_t kLinedPerWindow = 4;
// How far below the walk's place the reading ahead goes down a chain of directories.
constexpr std::size_t kDepthAhead = 16;
// How many levels of the stack, from the walk's up, the directories still to come in are
// lined up from: on the way back up a deep chain the workers read the side directories of the
// levels above ahead of the walk (a chain of 2,000 levels, side by side: 49.6 ms with the open
// levels' 11, 43.3 with 32, 39.2 with 64, which took a 4,000-level chain past 4 MiB: what the
// side directories read ahead say, their paths 8 KB long, is held on the workers' heaps).
constexpr std::size_t kLevelsLinedUp = 32;

// The walk reads this many directories itself before it starts the workers, which read ahead
// of it from then on: on 6 directories of 5 macros, started at once they took the run from
// 0.9 ms to 1.2 ms, and its CPU time from 0.8 ms to 2 ms.
constexpr std::size_t kDirectoriesBeforeWorkers = 8;
// Or this many macro files, however few the directories: a directory of 100 macros takes a
// millisecond, which the workers would have shared (the README's tree, side by side: 32 ms
// with the workers started after its eighth directory, 27 after its first).
constexpr std::size_t kMacrosBeforeWorkers = 64;

enum class Relining { WhenShort, Now };

class ArchiveWalk {
 public:
  ArchiveWalk(const ArchiveRequest& request, ByteSink& out)
      : request_(request), out_(out), reader_(request, out), ahead_(reader_) {
    reader_.AskForLoops([this](const Identity& identity) { return IsLoop(identity); });
    reader_.AskForPrefixes([this](const DirectoryRecord& record) -> const std::string* {
      return !path_.empty() && path_.back().get() == record.up ? &prefix_ : nullptr;
    });
    reader_.AskForDirectories([this](const DirectoryRecord& record) { return OpenLevel(record); });
  }

  ArchiveOutcome Run() {
    // What each path is, first: the directories named are read ahead, a few at a time, while
    // the ones before them are listed.
    if (request_.paths.empty()) {
      named_.push_back(Look(".", NamedTop::Named::Implied));
    } else {
      for (const std::string& path : request_.paths) {
        named_.push_back(Look(path, NamedTop::Named::OnCommandLine));
      }
    }
    // Each job refers to its top, which stays where it is from now on.
    for (NamedPath& named : named_) {
      if (named.directory) {
        named.directory->job = std::make_unique<DirectoryJob>(*named.directory, named.top);
      }
    }
    PrepareArgumentNames();
    std::size_t directories = 0;
    for (const NamedPath& named : named_) directories += named.directory ? 1 : 0;
    if (directories > 1) ahead_.StartWorkers();
    LineUp();
    for (std::size_t i = 0; i < named_.size(); ++i) {
      named_next_ = i + 1;
      ListPath(named_[i]);
    }
    out_.Flush();
    if (failed_) return ArchiveOutcome::Failed;
    return listed_ ? ArchiveOutcome::Listed : ArchiveOutcome::NothingFound;
  }

 private:
  // A path named on the command line, as it was found before the listing began: a directory
  // to read, or a file to look at, or why it cannot be.
  struct NamedPath {
    std::string path;
    HostResult<HostFileStatus> status;
    NamedTop top;
    std::unique_ptr<DirectoryRecord> directory;
  };

  // Links followed.
  static NamedPath Look(const std::string& path, NamedTop::Named how) {
    NamedPath named{path, StatusOfPath(path), NamedTop{path, how}, nullptr};
    if (named.status.Ok() && named.status.Value().type == HostFileType::Directory) {
      named.directory = std::make_unique<DirectoryRecord>();
    }
    return named;
  }

  bool Recursive() const { return request_.depth == ArchiveDepth::Recursive; }

  void Fail(const std::string& path, int error) {
    Notes notes;
    notes.Fail(path, error);
    PassOn(notes);
  }

  void PassOn(Notes& notes) {
    if (notes.PassOn(out_)) failed_ = true;
  }

  void Tell(std::string line) {
    Notes notes;
    notes.Tell(std::move(line));
    PassOn(notes);
  }

  // A directory named on the command line that --exclude-dir leaves out, by its last name;
  // never the current directory or one above.
  const std::string* ExcludedNamed(const std::string& path) const {
    std::string_view name(path);
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) {
      name.remove_prefix(slash + 1);
    }
    if (name.empty() || name == "." || name == "..") return nullptr;
    return reader_.ExcludedBy(std::string(name));
  }

  // A path named on the command line: a directory listed, any file looked at.
  void ListPath(NamedPath& named) {
    const std::string& path = named.path;
    if (!named.status.Ok()) return Fail(path, named.status.Error());
    switch (named.status.Value().type) {
      case HostFileType::Directory:
        if (const std::string* glob = ExcludedNamed(path)) {
          if (reader_.Told()) Tell(SkippedLine(path, DirectoryReader::ExcludedReason(*glob)));
          return;
        }
        // Each path is listed as often as it is named, as grep lists it.
        reached_.clear();
        top_ = &named.top;
        return ListTree(std::move(named.directory));
      case HostFileType::Regular:
        return ListNamedFile(named);
      case HostFileType::Other:
        // A pipe or a device is never opened.
        if (reader_.Told())
          Tell(SkippedLine(path, SpecialFileReason(named.status.Value().special)));
        return;
    }
  }

  void ListNamedFile(const NamedPath& named) {
    const std::string& path = named.path;
    // An empty file is no macro, and is not opened.
    if (named.status.Value().size == 0) {
      if (reader_.Told()) Tell(SkippedLine(path, "empty"));
      return;
    }
    Notes notes;
    const auto dos_name = [&] { return DosNameOfArgument(path); };
    // A path too long for one call: its directory opened a stretch at a time.
    FileDescriptor held;
    int directory_fd = CurrentDirectoryDescriptor();
    const char* name = path.c_str();
    if (path.size() >= HostPathLimit()) {
      const std::size_t slash = path.rfind('/');
      HostResult<FileDescriptor> directory =
          OpenDirectoryForLookup(slash == 0 ? std::string("/") : path.substr(0, slash));
      if (!directory.Ok()) return Fail(path, directory.Error());
      held = std::move(directory).Value();
      directory_fd = held.Get();
      name = path.c_str() + slash + 1;
    }
    if (reader_.ListFile(directory_fd, name, path, dos_name, notes, reader_.WalkRoute())) {
      listed_ = true;
    }
    PassOn(notes);
  }

  // A directory named on the command line and, when recursive, the tree below it, in the
  // order of a walk on one thread: each directory's macro files, then the directories in it
  // by name. A loop over the stack of directories from the top one to where the walk is, so
  // that any depth costs room on the heap, not on the stack.
  void ListTree(std::unique_ptr<DirectoryRecord> top) {
    try {
      WalkTree(std::move(top));
    } catch (...) {
      // The jobs go as the exception leaves; no worker may be reading them.
      ahead_.Stop();
      throw;
    }
  }

  void WalkTree(std::unique_ptr<DirectoryRecord> top) {
    ahead_.Await(*top->job, stream_);
    if (top->device_and_inode) Reached(*top->device_and_inode);
    PassOnJob(*top);
    if (top->subdirectories.Empty()) return DropBelow(std::move(top));
    Push(std::move(top));
    LineUp(Relining::Now);
    while (!path_.empty()) {
      DirectoryRecord& at = *path_.back();
      if (at.next >= at.subdirectories.Size()) {
        Climb();
        continue;
      }
      std::unique_ptr<DirectoryRecord> below = TakeNext(at);
      DirectoryJob& job = *below->job;
      ahead_.Await(job, stream_);
      const bool loop = job.loop == DirectoryJob::Loop::NotAsked
                            ? below->device_and_inode && IsLoop(*below->device_and_inode)
                            : job.loop == DirectoryJob::Loop::Yes;
      if (loop) {
        if (reader_.Told()) Tell(SkippedLine(job.Path(), "a directory reached twice"));
        ahead_.Done(job);
        below->job.reset();
        DropBelow(std::move(below));
        LineUp();
        continue;
      }
      PassOnJob(*below);
      if (below->subdirectories.Empty()) {
        DropBelow(std::move(below));
        LineUp();
      } else {
        Push(std::move(below));
        LineUp(Relining::Now);
      }
    }
  }

  // What the record's job found goes out, and the job goes: the record stays as long as the
  // walk is below it.
  void PassOnJob(DirectoryRecord& record) {
    DirectoryJob& job = *record.job;
    if (job.listed) listed_ = true;
    PassOn(job.notes);
    // A small tree is walked on this thread alone: starting the workers costs more than they
    // would give it.
    macros_passed_on_ += job.macros;
    if (!workers_asked_ &&
        (++passed_on_ >= kDirectoriesBeforeWorkers || macros_passed_on_ >= kMacrosBeforeWorkers)) {
      workers_asked_ = true;
      ahead_.StartWorkers();
    }
    // Standard output is one buffer across directories, written when full and before each
    // line on standard error; on a terminal each directory shows as soon as it is listed.
    if (out_.Kind() == ConsoleKind::Terminal) out_.Flush();
    ahead_.Done(job);
    record.job.reset();
  }

  // A directory of the tree that is one of the directories above it, as find finds loops:
  // left out, as what is below it. Nothing else is kept of the directories listed, so one
  // whose inode number the file system hands out again is listed. Where every link to a
  // directory is followed (-R), a directory reached again another way is left out too, as
  // that walk keeps what it has reached.
  bool IsLoop(const Identity& identity) {
    if (std::find(above_.begin(), above_.end(), identity) != above_.end()) return true;
    return !Reached(identity);
  }

  // Keeps a directory that every link is followed to; false when it was reached before.
  bool Reached(const Identity& identity) {
    if (request_.links != DirectoryLinks::FollowAll) return true;
    return reached_.insert(identity).second;
  }

  // The record of the next directory in `at`, made now if reading ahead did not make it.
  std::unique_ptr<DirectoryRecord> TakeNext(DirectoryRecord& at) {
    std::unique_ptr<DirectoryRecord> below;
    if (!at.made.Empty()) below = at.made.TakeFront();
    if (!below) below = Record(at, at.next);
    ++at.next;
    return below;
  }

  // The record of the directory at place `i` in `at`, with its job.
  std::unique_ptr<DirectoryRecord> Record(DirectoryRecord& at, std::size_t i) const {
    auto below = std::make_unique<DirectoryRecord>();
    below->up = &at;
    below->place = static_cast<std::uint32_t>(i);
    below->job = std::make_unique<DirectoryJob>(*below, *top_);
    return below;
  }

  // A directory listed that has directories in it: the walk goes on in it. The directory
  // that now lies beyond the open levels lets its descriptor go, and the records made ahead
  // in it that no one has begun.
  void Push(std::unique_ptr<DirectoryRecord> record) {
    above_.push_back(record->device_and_inode.value_or(Identity{}));
    if (record->up == nullptr) {
      prefix_ = record->Prefix(*top_);
    } else {
      prefix_.append(record->Name(*top_)).push_back('/');
    }
    path_.push_back(std::move(record));
    if (path_.size() > kOpenLevels + 1) {
      DirectoryRecord& beyond = *path_[path_.size() - kOpenLevels - 2];
      if (beyond.up != nullptr) {
        if (beyond.directory.IsOpen()) beyond.let_go = 1;
        beyond.directory = FileDescriptor();
        for (std::unique_ptr<DirectoryRecord>& made : beyond.made) {
          if (made && made->made.Empty() && ahead_.Withdraw(*made->job)) made.reset();
        }
        beyond.made.ShedIfNoneMade();
      }
    }
  }

  // The directory at the end of the stack has been walked: back to the one above it, opened
  // again if it has let its descriptor go.
  void Climb() {
    std::unique_ptr<DirectoryRecord> done = std::move(path_.back());
    path_.pop_back();
    above_.pop_back();
    // Its name and a slash come off the end, or all of it with the top one.
    if (done->up == nullptr) {
      prefix_.clear();
    } else {
      prefix_.resize(prefix_.size() - done->Name(*top_).size() - 1);
    }
    if (!path_.empty()) {
      DirectoryRecord& at = *path_.back();
      if (at.let_go) Reopen(at, *done);
    }
    // A directory whose walk ended early (it could not be opened again) still has records
    // made ahead that the reading ahead may hold.
    DropBelow(std::move(done));
  }

  // Opens a directory of the stack again: from the one below it by "..", or by its path from
  // the top one, no link followed; either way it must be the directory it was. One that is not
  // is a failure of that directory, when it has directories still to come.
  void Reopen(DirectoryRecord& at, const DirectoryRecord& below) {
    at.let_go = 0;
    const auto same = [&](const HostResult<FileDescriptor>& opened) {
      return at.device_and_inode && IsTheDirectory(opened, *at.device_and_inode);
    };
    HostResult<FileDescriptor> opened = HostFailure(EBADF);
    if (below.directory.IsOpen())
      opened = OpenHostFile(below.directory.Get(), "..", OpenFor::Inode);
    if (!same(opened)) {
      const HostResult<int> top = TopDirectory();
      opened = top.Ok()
                   ? OpenDirectoryBeneath(top.Value(), at.PathFromTop(), reader_.BeneathRoute())
                   : HostResult<FileDescriptor>(HostFailure(top.Error()));
      if (!same(opened)) {
        if (at.next < at.subdirectories.Size()) {
          Fail(at.Path(*top_), opened.Ok() ? ENOENT : opened.Error());
          at.next = static_cast<std::uint32_t>(at.subdirectories.Size());
        }
        return;
      }
    }
    at.directory = std::move(opened).Value();
  }

  // The directory of a level of the stack that a worker read, opened in the walk's table for
  // the walk to read the directories in it itself: from the nearest level above it that the
  // walk has open, by its path from there. It must be the directory the worker read.
  HostResult<int> OpenLevel(const DirectoryRecord& record) {
    std::size_t level = path_.size();
    while (level > 0 && path_[level - 1].get() != &record) --level;
    if (level == 0) return HostFailure(EBADF);
    DirectoryRecord& at = *path_[level - 1];
    if (at.directory.IsOpen()) return at.directory.Get();
    if (level == 1) return TopDirectory();
    if (!at.device_and_inode) return HostFailure(ENOENT);
    std::size_t from = level - 1;
    while (from > 0 && !path_[from - 1]->directory.IsOpen()) --from;
    if (from == 0) {
      const HostResult<int> top = TopDirectory();
      if (!top.Ok()) return top;
      from = 1;
    }
    const DirectoryRecord& open = *path_[from - 1];
    HostResult<FileDescriptor> opened =
        OpenBelow(open.directory.Get(), open, at, reader_.FollowedLinks(), reader_.BeneathRoute());
    if (!opened.Ok()) return HostFailure(opened.Error());
    at.directory = std::move(opened).Value();
    return at.directory.Get();
  }

  // The top directory of the stack, open in the walk's table: opened again by its path where a
  // worker read it. It must be the directory the worker read.
  HostResult<int> TopDirectory() {
    DirectoryRecord& top = *path_.front();
    if (top.directory.IsOpen()) return top.directory.Get();
    if (!top.device_and_inode) return HostFailure(ENOENT);
    HostResult<FileDescriptor> opened = OpenTopAgain(*top_, *top.device_and_inode);
    if (!opened.Ok()) return HostFailure(opened.Error());
    top.directory = std::move(opened).Value();
    return top.directory.Get();
  }

  // A record that will not be walked, with the records made ahead below it: each waited for
  // if a worker is reading it, and gone only after those below it, whose paths lead through it.
  void DropBelow(std::unique_ptr<DirectoryRecord> record) {
    if (record->made.Empty()) return;
    std::vector<std::unique_ptr<DirectoryRecord>> records;
    records.push_back(std::move(record));
    for (std::size_t i = 0; i < records.size(); ++i) {
      for (std::unique_ptr<DirectoryRecord>& made : records[i]->made) {
        if (made) records.push_back(std::move(made));
      }
    }
    for (std::size_t i = 1; i < records.size(); ++i) ahead_.Drop(*records[i]->job);
    while (!records.empty()) records.pop_back();
  }

  // Hands the workers the directories to read next, in the order the walk comes to them: the
  // rest of the directories of the open levels from where the walk is (and down into those
  // read already), then the directories named after the one being listed.
  void LineUp(Relining relining = Relining::WhenShort) {
    const std::size_t window = ahead_.Window();
    if (window == 0) return;
    // Lining up again costs the workers' lock: only when the line runs short, or the walk has
    // gone down into a directory whose subdirectories come first.
    if (relining == Relining::WhenShort && ahead_.Lined() >= window) return;
    const std::size_t most = kLinedPerWindow * window;
    line_.clear();
    // Going down far below the levels lined up from, what is still to come in the levels
    // comes only once the walk has climbed back, after everything below: read now, it would
    // hold the window all the way down (a chain 2,000 levels deep: filled a third of the way
    // down, and the walk read the rest itself on the way back up). It is lined up as the walk
    // comes back.
    bool full = relining == Relining::Now && path_.size() > kLevelsLinedUp;
    for (std::size_t level = path_.size(); level-- > 0 && !full;) {
      if (path_.size() - level > kLevelsLinedUp) break;
      DirectoryRecord& at = *path_[level];
      full = !LineBelow(at, 0, window, most);
    }
    // Down a chain, the open levels have nothing more for the workers: the directories still to
    // come in the top one keep them busy meanwhile, within a share of the window (a directory
    // read ahead keeps its place until the walk comes to it, and what the walk comes to sooner
    // needs the rest).
    if (!full && line_.size() <= 1 && path_.size() > kOpenLevels + 1 &&
        HoldingBelow(*path_.front(), 0, window / 2) < window / 2) {
      LineBelow(*path_.front(), 0, window, line_.size() + window / 4);
    }
    for (std::size_t i = named_next_, looked = 0;
         i < named_.size() && line_.size() < most && looked < 4 * window; ++i, ++looked) {
      DirectoryRecord* record = named_[i].directory.get();
      if (record != nullptr && record->job->state.load() == DirectoryJob::State::Pending) {
        line_.push_back(record->job.get());
      }
    }
    // The walk's own next one is left to it: handing it to a worker would only make the walk
    // wait for it (down a chain, every time).
    const bool walks_first = !line_.empty() && line_.front() == WalkNext();
    ahead_.Line(std::span<DirectoryJob* const>(line_).subspan(walks_first ? 1 : 0));
  }

  // The job of the directory the walk comes to next, where its record is made.
  const DirectoryJob* WalkNext() const {
    for (std::size_t level = path_.size(); level-- > 0;) {
      const DirectoryRecord& at = *path_[level];
      if (at.next >= at.subdirectories.Size()) continue;
      return !at.made.Empty() && at.made[0] ? at.made[0]->job.get() : nullptr;
    }
    for (std::size_t i = named_next_; i < named_.size(); ++i) {
      if (named_[i].directory) return named_[i].directory->job.get();
    }
    return nullptr;
  }

  // How many records made ahead below `at` (from its next on) are read and keep their place,
  // counted up to `most`.
  static std::size_t HoldingBelow(const DirectoryRecord& at, std::size_t depth, std::size_t most) {
    std::size_t holding = 0;
    for (std::size_t slot = 0; slot < at.made.Size() && holding < most; ++slot) {
      const DirectoryRecord* below = at.made[slot].get();
      if (below == nullptr || below->job->state.load() != DirectoryJob::State::Read ||
          below->subdirectories.Empty()) {
        continue;
      }
      ++holding;
      if (depth < kDepthAhead) holding += HoldingBelow(*below, depth + 1, most - holding);
    }
    return holding;
  }

  // Lines up the directories in `at` still to come, making their records; false once the line
  // is full.
  bool LineBelow(DirectoryRecord& at, std::size_t depth, std::size_t window, std::size_t most) {
    const std::size_t made = kMadePerWindow * window;
    for (std::size_t i = at.next; i < at.subdirectories.Size() && i - at.next < made; ++i) {
      const std::size_t slot = i - at.next;
      if (at.made.Size() <= slot) at.made.Grow();
      if (!at.made[slot]) at.made[slot] = Record(at, i);
      DirectoryRecord& below = *at.made[slot];
      switch (below.job->state.load()) {
        case DirectoryJob::State::Pending:
          line_.push_back(below.job.get());
          if (line_.size() >= most) return false;
          break;
        case DirectoryJob::State::Read:
          if (!below.subdirectories.Empty() && depth < kDepthAhead &&
              !LineBelow(below, depth + 1, window, most)) {
            return false;
          }
          break;
        case DirectoryJob::State::Reading:
          break;
      }
    }
    return true;
  }

  // The DOS name of a file named on the command line, among the entries of its directory.
  // The last directory read for this is kept, with every extension that the files named in it
  // have, so that however the names are ordered each directory is read once in a row. Uses the
  // walk's stream: never called while a directory is being read.
  std::optional<std::string> DosNameOfArgument(const std::string& path) {
    const auto [parent, name] = SplitArgument(path);
    if (!argument_names_ || argument_parent_ != parent) {
      argument_names_.reset();
      argument_parent_ = parent;
      const auto [first, last] = argument_extensions_.equal_range(parent);
      std::vector<DosExtension> extensions;
      for (auto it = first; it != last; ++it) extensions.push_back(it->second);
      if (extensions.empty()) extensions.push_back(DosExtensionOf(name));
      HostResult<HostDone> opened = stream_.Open(parent);
      // Without its directory a file has no DOS name; the listing itself has not failed.
      if (!opened.Ok()) return std::nullopt;
      ArchiveDosNames names(extensions);
      for (;;) {
        HostResult<std::optional<HostDirectoryEntry>> next = stream_.Next();
        if (!next.Ok()) return std::nullopt;
        if (!next.Value()) break;
        const HostDirectoryEntry& entry = *next.Value();
        if (!names.Keeps(entry.name) ||
            !DirectoryReader::Look(entry, stream_.Descriptor(), nullptr, nullptr)) {
          continue;
        }
        names.Add(entry.name);
      }
      stream_.TakeDescriptor();
      argument_names_.emplace(std::move(names));
    }
    return argument_names_->DosNameOf(name);
  }

  static std::pair<std::string, std::string> SplitArgument(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
  }

  // The DOS extensions of the files named in each directory, for their DOS names (JSON only).
  void PrepareArgumentNames() {
    if (!reader_.Json()) return;
    for (const NamedPath& named : named_) {
      if (!named.status.Ok() || named.status.Value().type != HostFileType::Regular) continue;
      const auto [parent, name] = SplitArgument(named.path);
      const DosExtension extension = DosExtensionOf(name);
      const auto [first, last] = argument_extensions_.equal_range(parent);
      if (std::none_of(first, last, [&](const auto& kept) { return kept.second == extension; })) {
        argument_extensions_.emplace(parent, extension);
      }
    }
  }

  const ArchiveRequest& request_;
  ByteSink& out_;
  bool listed_ = false;
  bool failed_ = false;
  // Directories passed on so far, in the whole run.
  std::size_t passed_on_ = 0;
  std::size_t macros_passed_on_ = 0;
  bool workers_asked_ = false;
  DirectoryReader reader_;
  // The walk's own stream (and its buffer), for the directories it reads itself.
  DirectoryStream stream_;
  std::vector<NamedPath> named_;
  std::size_t named_next_ = 0;
  // The walk's stack: the directory named on the command line, then each directory on the way
  // to where the walk is; and their devices and inodes side by side, for finding loops.
  std::vector<std::unique_ptr<DirectoryRecord>> path_;
  std::vector<Identity> above_;
  // What the paths in the directory at the end of the stack start with: a level costs its
  // name's bytes.
  std::string prefix_;
  // The directory named on the command line that the walk is in.
  const NamedTop* top_ = nullptr;
  // With every link followed, the directories of the tree reached so far.
  std::set<Identity> reached_;
  std::vector<DirectoryJob*> line_;
  std::optional<ArchiveDosNames> argument_names_;
  std::string argument_parent_;
  std::multimap<std::string, DosExtension> argument_extensions_;
  // Last, so that its workers are gone before anything they use.
  WalkAhead ahead_;
};

}  // namespace

ArchiveOutcome ListArchive(const ArchiveRequest& request, ByteSink& out) {
  try {
    return ArchiveWalk(request, out).Run();
  } catch (const std::bad_alloc&) {
    out.Flush();
    WriteErrorLine(std::strerror(ENOMEM));
    return ArchiveOutcome::Failed;
  }
}

}  // namespace kirvo
