#include "archive/archive_walk.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "archive/archive_names.hpp"
#include "archive/directory_job.hpp"
#include "archive/walk_ahead.hpp"
#include "host/directory_stream.hpp"
#include "host/file_head.hpp"
#include "host/file_system.hpp"
#include "host/head_reader.hpp"
#include "host/process.hpp"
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

// A macro file of one directory: its sort key (the DOS listing's order, extension then name,
// on the host name as DOS reads it, the host name's own bytes between case twins) and its name.
struct DirectoryFile {
  std::string text;
  std::string name;
  std::size_t slot = 0;  // its place in the head readers' queue
};

std::string Joined(std::string_view prefix, std::string_view name) {
  std::string path(prefix);
  path.append(name);
  return path;
}

// What children's paths start with: the directory's path and a slash, or nothing for the
// current directory taken when no path is given.
std::string PrefixOf(std::string_view path) {
  std::string prefix(path);
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  return prefix;
}

// A directory entry as the DOS view holds it, links followed.
struct LookedEntry {
  HostFileType type = HostFileType::Other;
  bool link = false;
};

// Reads directories: the same on every thread, each thread with its own stream.
class DirectoryReader : public JobReader {
 public:
  explicit DirectoryReader(const ArchiveRequest& request) : request_(request) {}

  void Read(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads) override {
    try {
      ReadJob(job, stream, heads);
    } catch (const std::bad_alloc&) {
      job.subdirectories.clear();
      job.notes.RanOutOfMemory();
    }
  }

  // A file that was a regular file when it was looked at: its record when it is a macro.
  // `dos_name` gives its DOS name, for the JSON record only. `ahead`: its head as a reader
  // read it, if one did (only a regular file's, unchanged since).
  template <typename DosName>
  bool ListFile(int directory_fd, const std::string& name, const std::string& path,
                DosName&& dos_name, Notes& notes, const HostHeadAhead* ahead = nullptr) const {
    MacroHead head{};
    HostFileIdentity identity;
    if (ahead != nullptr) {
      std::copy_n(ahead->bytes.begin(), HeadSize, head.begin());
      identity = ahead->identity;
    } else {
      const HostResult<HostHead> read = ReadHeadAt(directory_fd, name.c_str(), head);
      if (!read.Ok()) {
        notes.Fail(path, read.Error());
        return false;
      }
      if (read.Value().type != HostFileType::Regular) return false;
      identity = read.Value().identity;
    }
    if (!IsMacro(head)) return false;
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

 private:
  bool Recursive() const { return request_.depth == ArchiveDepth::Recursive; }
  // The links to directories a tree's walk goes through (`-R`); the loops they make end at a
  // directory listed before, by its device and inode.
  HostLinks FollowedLinks() const {
    return request_.links == DirectoryLinks::FollowAll ? HostLinks::Follow : HostLinks::DoNotFollow;
  }

  void ReadJob(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads) {
    FileDescriptor directory;
    if (job.parent) {
      // A directory that has become a link since it was read is not followed either.
      HostResult<FileDescriptor> opened =
          OpenDirectoryAt(job.parent->Get(), job.name.c_str(), FollowedLinks());
      job.parent.reset();
      if (!opened.Ok()) {
        if (opened.Error() != ELOOP && opened.Error() != ENOTDIR) {
          job.notes.Fail(job.path, opened.Error());
        }
        return;
      }
      directory = std::move(opened).Value();
    } else {
      HostResult<FileDescriptor> opened = OpenHostDirectory(job.name);
      if (!opened.Ok()) return job.notes.Fail(job.path, opened.Error());
      directory = std::move(opened).Value();
    }
    if (const HostResult<HostFileStatus> own = StatusAt(directory.Get(), "."); own.Ok()) {
      job.device_and_inode.emplace(own.Value().device, own.Value().inode);
    }
    std::vector<std::string> subdirectories;
    FileDescriptor listed = ListFilesOf(std::move(directory), job, stream, heads, subdirectories);
    if (subdirectories.empty()) return;
    std::sort(subdirectories.begin(), subdirectories.end());
    const auto shared = std::make_shared<const FileDescriptor>(std::move(listed));
    job.subdirectories.reserve(subdirectories.size());
    for (std::string& name : subdirectories) {
      auto below = std::make_unique<DirectoryJob>();
      below->parent = shared;
      below->path = Joined(job.prefix, name);
      below->prefix = below->path + "/";
      below->name = std::move(name);
      below->place = job.place;
      below->place.push_back(static_cast<std::uint32_t>(job.subdirectories.size()));
      job.subdirectories.push_back(std::move(below));
    }
  }

  // Reads a directory to its end and lists its macro files; gives back the directory, and (when
  // recursive) the names of the directories in it.
  FileDescriptor ListFilesOf(FileDescriptor directory, DirectoryJob& job, DirectoryStream& stream,
                             HeadReaders heads, std::vector<std::string>& subdirectories) {
    const std::string& path = job.path;
    const std::string& prefix = job.prefix;
    Notes& notes = job.notes;
    ArchiveDosNames names(kMacroExtensions);
    std::vector<DirectoryFile> files;
    // The heads are read on a few threads while the directory is still being read; the names
    // they read stay where they are (a deque never moves its elements) until they are gone.
    std::deque<std::string> queued;
    std::unique_ptr<HostHeadReaders> readers;
    stream.Open(std::move(directory));
    for (;;) {
      HostResult<std::optional<HostDirectoryEntry>> next = stream.Next();
      if (!next.Ok()) {
        // What was read is still listed.
        notes.Fail(path, next.Error());
        break;
      }
      if (!next.Value()) break;
      const HostDirectoryEntry& entry = *next.Value();
      const bool macro_name = IsMacroName(entry.name);
      const bool named = Json() && names.Keeps(entry.name);
      const bool maybe_directory = Recursive() && (entry.type == HostEntryType::Directory ||
                                                   entry.type == HostEntryType::Unknown);
      if (!macro_name && !named && !maybe_directory) continue;
      const std::string entry_path = macro_name ? Joined(prefix, entry.name) : std::string();
      const std::optional<LookedEntry> looked =
          Look(entry, stream.Descriptor(), macro_name ? &entry_path : nullptr, &notes);
      if (!looked) continue;
      if (named) names.Add(entry.name);
      if (looked->type == HostFileType::Regular && macro_name) {
        if (!readers && files.empty() && heads == HeadReaders::Use) {
          readers = HostHeadReaders::Start(stream.Descriptor(), kMostHeadsAhead, HeadSize);
        }
        if (readers) {
          queued.emplace_back(entry.name);
          if (!readers->Queue(queued.back().c_str())) readers.reset();
        }
        files.push_back({UpperAscii(entry.name), std::string(entry.name), files.size()});
      } else if (looked->type == HostFileType::Directory && Recursive() &&
                 (!looked->link || FollowedLinks() == HostLinks::Follow)) {
        subdirectories.emplace_back(entry.name);
      }
    }
    FileDescriptor listed = stream.TakeDescriptor();
    if (readers) readers->Close();

    const int count = static_cast<int>(files.size());
    SplitNames(count, files);
    for (DirectoryFile& file : files) {
      file.text.push_back('\0');  // no name holds one: a key that is a prefix sorts first
      file.text.append(file.name);
    }
    ShellSort(count, files);
    for (const DirectoryFile& file : files) {
      const HostHeadAhead* ahead = readers ? readers->Take(file.slot) : nullptr;
      const auto dos_name = [&] { return names.DosNameOf(file.name); };
      if (ListFile(listed.Get(), file.name, Joined(prefix, file.name), dos_name, notes, ahead)) {
        job.listed = true;
      }
    }
    return listed;
  }

  const ArchiveRequest& request_;
};

class ArchiveWalk {
 public:
  ArchiveWalk(const ArchiveRequest& request, ByteSink& out)
      : request_(request), out_(out), reader_(request), ahead_(reader_) {}

  ArchiveOutcome Run() {
    // What each path is, first: the directories named are read ahead, a few at a time, while
    // the ones before them are listed.
    std::vector<NamedPath> named;
    if (request_.paths.empty()) {
      named.push_back(Look(".", ""));
    } else {
      for (const std::string& path : request_.paths) named.push_back(Look(path, PrefixOf(path)));
    }
    std::size_t directories = 0;
    for (std::size_t i = 0; i < named.size(); ++i) {
      if (!named[i].directory) continue;
      named[i].directory->place.push_back(static_cast<std::uint32_t>(i));
      ahead_.Queue(*named[i].directory);
      ++directories;
    }
    if (directories > 1) ahead_.StartWorkers();
    for (NamedPath& path : named) ListPath(path);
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
    std::unique_ptr<DirectoryJob> directory;
  };

  // Links followed.
  static NamedPath Look(const std::string& path, const std::string& prefix) {
    NamedPath named{path, StatusOfPath(path), nullptr};
    if (named.status.Ok() && named.status.Value().type == HostFileType::Directory) {
      named.directory = std::make_unique<DirectoryJob>();
      named.directory->name = path;
      named.directory->path = path;
      named.directory->prefix = prefix;
    }
    return named;
  }

  void Fail(const std::string& path, int error) {
    Notes notes;
    notes.Fail(path, error);
    PassOn(notes);
  }

  void PassOn(Notes& notes) {
    if (notes.PassOn(out_)) failed_ = true;
  }

  // A path named on the command line: a directory listed, any file looked at.
  void ListPath(NamedPath& named) {
    const std::string& path = named.path;
    if (!named.status.Ok()) return Fail(path, named.status.Error());
    switch (named.status.Value().type) {
      case HostFileType::Directory:
        // Each path is listed as often as it is named, as grep lists it; within its tree a
        // directory reached again (a loop, a second link to it) is left out.
        visited_.clear();
        return ListTree(std::move(named.directory));
      case HostFileType::Regular: {
        // An empty file is no macro, and is not opened.
        if (named.status.Value().size == 0) return;
        Notes notes;
        const auto dos_name = [&] { return DosNameOfArgument(path); };
        if (reader_.ListFile(CurrentDirectoryDescriptor(), path, path, dos_name, notes)) {
          listed_ = true;
        }
        return PassOn(notes);
      }
      case HostFileType::Other:
        return;  // a pipe or a device is never opened
    }
  }

  // One directory's macro files in order, then (recursive) the directories in it by name. Each
  // directory is listed once, however often it is reached.
  void ListTree(std::unique_ptr<DirectoryJob> job) {
    try {
      ListJob(*job);
    } catch (...) {
      // The jobs below this one go as the exception leaves; no worker may be reading them.
      ahead_.Stop();
      throw;
    }
  }

  void ListJob(DirectoryJob& job) {
    ahead_.Await(job, stream_);
    if (job.device_and_inode && !visited_.insert(*job.device_and_inode).second) {
      ahead_.Done();
      for (const std::unique_ptr<DirectoryJob>& below : job.subdirectories) ahead_.Drop(*below);
      return;
    }
    if (job.listed) listed_ = true;
    PassOn(job.notes);
    // Streamed: what a directory gave is out before the next one is passed on.
    out_.Flush();
    ahead_.Done();
    if (!job.subdirectories.empty()) ahead_.StartWorkers();
    for (std::unique_ptr<DirectoryJob>& below : job.subdirectories) ListTree(std::move(below));
  }

  // The DOS name of a file named on the command line, among the entries of its directory.
  // The last directory read for this is kept, for the next file named in it. Uses the walk's
  // stream: never called while a directory is being read.
  std::optional<std::string> DosNameOfArgument(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const DosExtension extension = DosExtensionOf(name);
    if (!argument_names_ || argument_parent_ != parent || argument_extension_ != extension) {
      argument_names_.reset();
      argument_parent_ = parent;
      argument_extension_ = extension;
      HostResult<HostDone> opened = stream_.Open(parent);
      // Without its directory a file has no DOS name; the listing itself has not failed.
      if (!opened.Ok()) return std::nullopt;
      const std::array<DosExtension, 1> extensions = {extension};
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

  const ArchiveRequest& request_;
  ByteSink& out_;
  bool listed_ = false;
  bool failed_ = false;
  DirectoryReader reader_;
  // The walk's own stream (and its buffer), for the directories it reads itself.
  DirectoryStream stream_;
  // Device and inode of every directory listed: loops and repeated directories are left out.
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited_;
  std::optional<ArchiveDosNames> argument_names_;
  std::string argument_parent_;
  DosExtension argument_extension_{};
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
