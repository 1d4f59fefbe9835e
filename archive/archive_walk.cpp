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

// The DOS extensions of the names a directory contributes.
constexpr std::array<DosExtension, 2> kMacroExtensions = {DosExtension{'W', 'P', 'M'},
                                                          DosExtension{'E', 'D', 'M'}};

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

// A macro file of one directory: its sort key (the DOS listing's order, extension then name,
// on the host name as DOS reads it, the host name's own bytes between case twins) and its name.
// At most this many heads of one directory are read ahead; the rest are read in turn.
constexpr std::size_t kMostHeadsAhead = 2500;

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

class ArchiveWalk {
 public:
  ArchiveWalk(const ArchiveRequest& request, ByteSink& out) : request_(request), out_(out) {}

  ArchiveOutcome Run() {
    if (request_.paths.empty()) {
      ListPath(".", "");
    } else {
      for (const std::string& path : request_.paths) ListPath(path, PrefixOf(path));
    }
    out_.Flush();
    if (failed_) return ArchiveOutcome::Failed;
    return listed_ ? ArchiveOutcome::Listed : ArchiveOutcome::NothingFound;
  }

  // Standard output first, so that on a shared terminal the line stands where it happened.
  void Fail(std::string_view path, int error) {
    out_.Flush();
    WriteErrorLine(QuotedForDiagnostic(path) + ": " + std::strerror(error));
    failed_ = true;
  }

 private:
  bool Json() const { return request_.format == ArchiveFormat::Json; }
  bool Recursive() const { return request_.depth == ArchiveDepth::Recursive; }

  // A path named on the command line: links followed, a directory listed, any file looked at.
  void ListPath(const std::string& path, const std::string& prefix) {
    const HostResult<HostFileStatus> status = StatusOfPath(path);
    if (!status.Ok()) return Fail(path, status.Error());
    switch (status.Value().type) {
      case HostFileType::Directory: {
        HostResult<FileDescriptor> directory = OpenHostDirectory(path);
        if (!directory.Ok()) return Fail(path, directory.Error());
        return ListDirectory(std::move(directory).Value(), path, prefix);
      }
      case HostFileType::Regular:
        // An empty file is no macro, and is not opened.
        if (status.Value().size == 0) return;
        return ListFile(CurrentDirectoryDescriptor(), path, path, nullptr);
      case HostFileType::Other:
        return;  // a pipe or a device is never opened
    }
  }

  // The entry's type, links followed; nothing for what the DOS view leaves out (dangling and
  // looping links, pipes, sockets, devices) and for an entry that could not be looked at, which
  // `path` names on standard error when it is one the listing needs.
  std::optional<LookedEntry> Look(const HostDirectoryEntry& entry, int directory_fd,
                                  const std::string* path) {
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
      if (path != nullptr && !IsNothingThere(look.Error())) Fail(*path, look.Error());
      return std::nullopt;
    }
    if (look.Value().type == HostFileType::Other) return std::nullopt;
    return LookedEntry{look.Value().type, look.Value().link};
  }

  // One directory: read once, its macro files listed in order, then (recursive) the
  // directories in it by name. Each directory is listed once, however often it is reached.
  void ListDirectory(FileDescriptor directory, const std::string& path, const std::string& prefix) {
    if (const HostResult<HostFileStatus> own = StatusAt(directory.Get(), "."); own.Ok()) {
      if (!visited_.insert({own.Value().device, own.Value().inode}).second) return;
    }
    std::vector<std::string> subdirectories;
    const FileDescriptor listed = ListFilesOf(std::move(directory), path, prefix, subdirectories);

    std::sort(subdirectories.begin(), subdirectories.end());
    for (const std::string& name : subdirectories) {
      const std::string subdirectory_path = Joined(prefix, name);
      // A directory that has become a link since it was read is not followed either.
      HostResult<FileDescriptor> subdirectory =
          OpenDirectoryAt(listed.Get(), name.c_str(), HostLinks::DoNotFollow);
      if (!subdirectory.Ok()) {
        if (subdirectory.Error() != ELOOP && subdirectory.Error() != ENOTDIR) {
          Fail(subdirectory_path, subdirectory.Error());
        }
        continue;
      }
      ListDirectory(std::move(subdirectory).Value(), subdirectory_path, subdirectory_path + "/");
    }
  }

  // Reads a directory to its end and lists its macro files; gives back the directory, and (when
  // recursive) the names of the directories in it. What it holds of the directory's entries is
  // gone before any directory below it is read.
  FileDescriptor ListFilesOf(FileDescriptor directory, const std::string& path,
                             const std::string& prefix, std::vector<std::string>& subdirectories) {
    ArchiveDosNames names(kMacroExtensions);
    std::vector<DirectoryFile> files;
    // The heads are read on a few threads while the directory is still being read; the names
    // they read stay where they are (a deque never moves its elements) until they are gone.
    std::deque<std::string> queued;
    std::unique_ptr<HostHeadReaders> readers;
    stream_.Open(std::move(directory));
    for (;;) {
      HostResult<std::optional<HostDirectoryEntry>> next = stream_.Next();
      if (!next.Ok()) {
        // What was read is still listed.
        Fail(path, next.Error());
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
          Look(entry, stream_.Descriptor(), macro_name ? &entry_path : nullptr);
      if (!looked) continue;
      if (named) names.Add(entry.name);
      if (looked->type == HostFileType::Regular && macro_name) {
        if (!readers && files.empty()) {
          readers = HostHeadReaders::Start(stream_.Descriptor(), kMostHeadsAhead, HeadSize);
        }
        if (readers) {
          queued.emplace_back(entry.name);
          if (!readers->Queue(queued.back().c_str())) readers.reset();
        }
        files.push_back({UpperAscii(entry.name), std::string(entry.name), files.size()});
      } else if (looked->type == HostFileType::Directory && Recursive() && !looked->link) {
        subdirectories.emplace_back(entry.name);
      }
    }
    FileDescriptor listed = stream_.TakeDescriptor();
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
      ListFile(listed.Get(), file.name, Joined(prefix, file.name), Json() ? &names : nullptr,
               ahead);
    }
    readers.reset();
    // Streamed: what a directory gave is out before the next one is read.
    out_.Flush();
    return listed;
  }

  // Every head the listing reads comes through here, read as the DOS listing reads it: opened
  // read-only without blocking, read only when the open file is regular and not empty.
  HostResult<HostHead> ReadHead(int directory_fd, const std::string& name, MacroHead& head) {
    return ReadHeadAt(directory_fd, name.c_str(), head);
  }

  // A file that was a regular file when it was looked at: its record when it is a macro.
  // `names` gives the DOS names of its directory's entries; none for a file named on the
  // command line, whose directory is read for its DOS name only when the record needs it.
  // `ahead`: its head as a reader read it, if one did (only a regular file's, unchanged since).
  void ListFile(int directory_fd, const std::string& name, const std::string& path,
                ArchiveDosNames* names, const HostHeadAhead* ahead = nullptr) {
    MacroHead head{};
    if (ahead != nullptr) {
      std::copy_n(ahead->bytes.begin(), HeadSize, head.begin());
    } else {
      const HostResult<HostHead> read = ReadHead(directory_fd, name, head);
      if (!read.Ok()) return Fail(path, read.Error());
      if (read.Value().type != HostFileType::Regular) return;
    }
    if (!IsMacro(head)) return;
    const std::string description = MacroDescription(head);
    listed_ = true;
    if (!Json()) {
      out_.PutBytes(TextRecord({path, std::nullopt, description}));
      return;
    }
    const std::optional<std::string> dos_name =
        names != nullptr ? names->DosNameOf(name) : DosNameOfArgument(path);
    out_.PutBytes(JsonRecord({path, dos_name, description}));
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
        if (!names.Keeps(entry.name) || !Look(entry, stream_.Descriptor(), nullptr)) continue;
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
  // One directory stream (and its buffer) for the whole walk: a directory is read to its end
  // before any other is opened.
  DirectoryStream stream_;
  // Device and inode of every directory listed: loops and repeated directories are left out.
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited_;
  std::optional<ArchiveDosNames> argument_names_;
  std::string argument_parent_;
  DosExtension argument_extension_{};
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
