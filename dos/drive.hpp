// Drive C: over the host file system: its current directory, DOS paths resolved onto host
// directories, one snapshot of each host directory this run looks into, and the host file
// behind a listed entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/errors.hpp"
#include "dos/listed_file.hpp"
#include "dos/names.hpp"
#include "dos/snapshot.hpp"
#include "host/file_descriptor.hpp"
#include "host/file_head.hpp"
#include "host/file_system.hpp"
#include "host/heads_ahead.hpp"

namespace kirvo {

// A listed file opened for reading, as the DOS open service hands back a handle; closed when it
// goes.
class DosFile {
 public:
  explicit DosFile(HostOpenedFile opened) : opened_(std::move(opened)) {}
  // A file whose head was read ahead, and is still what it was then: nothing left to open, and
  // nothing to fail. `kept` is what was kept of it, stretch by stretch (offset, length, bytes),
  // of a head of which the file filled `filled` bytes.
  DosFile(std::span<const unsigned char> kept, std::size_t filled)
      : kept_(kept), filled_(filled), ahead_(true) {}

  // Fills `head` with the file's first bytes, zero padded; the number of bytes read, or the
  // error with the host's reason. A head read ahead serves reads of up to the size it was read
  // with, its bytes outside the stretches its reader looks at zero.
  DosResult<std::size_t> ReadHead(std::span<unsigned char> head);

 private:
  HostOpenedFile opened_;
  std::span<const unsigned char> kept_;
  std::size_t filled_ = 0;
  bool ahead_ = false;
};

// What a search will list of the directory it reads: some of the files it keeps, or every
// regular file it keeps that is not hidden (its name part matches every name), whose heads are
// then worth reading ahead.
enum class SearchListing : std::uint8_t { Some, EveryKeptFile };

// Heads of one snapshot's files being read ahead (dos/drive.cpp).
struct HeadsAhead;

class Drive {
 public:
  Drive();
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // The host directory named by a DOS directory prefix ("C:\WP51\MACROS\", "SUB/", "C:", "" or
  // "..\X"). C: is the only drive, its root the host root, its current directory the process's;
  // a path that stays below the current directory comes back relative to it ("." or "./SUB").
  // `.` and `..` are resolved in the text; each component is found by the name as typed, as
  // uppercased, ignoring ASCII case, then by the DOS name of its 8.3 cut.
  DosResult<std::string> ResolveDirectory(const SpelledPath& dos_directory);

  // The file of a snapshot whose host name is exactly `typed`, the user's own spelling (blanks
  // and all): a name typed as it is on the disk is that file, before any DOS reading of it.
  // Nothing when no file has that name (a directory of that name is no file).
  std::optional<std::size_t> FileNamedAsTyped(const DosSnapshot& directory,
                                              std::string_view typed) const;

  // This run's snapshot of a host directory: read when first asked for, the same one after,
  // so that every search and lookup of the run sees the same entries. A search asks only for
  // the extensions its pattern can match, and the snapshot keeps only those (memory follows
  // the listing, not the directory); a later call that needs more than a snapshot kept reads
  // the whole directory again, which a run, with its one file spec, never does. Snapshots that
  // were read live as long as the drive. A directory that cannot be read fails with the host's
  // reason.
  DosResult<DosSnapshot*> SnapshotOf(const std::string& host_path, DosExtensionFilter keep = {},
                                     SearchListing listing = SearchListing::Some);

  // Reads the heads (`head_size` bytes) of up to `files` files ahead, on threads of their own,
  // while a search that lists every file it keeps reads its directory; 0 reads none, and so
  // does a host with one CPU or no thread to spare. More such files than `files`, and nothing
  // is read ahead. Of each head, what `stretches` names is kept (all of it without).
  // OpenListedFile then hands out a head read ahead for a file that is still what it was when
  // it was read; any other, and any file whose head could not be read ahead, is opened and
  // read as it is now.
  void ReadHeadsAhead(std::size_t files, std::size_t head_size,
                      HeadStretchesOf stretches = nullptr);
  // Test seam: waits until the heads read ahead are read (reading here those no reader began);
  // how many were.
  std::size_t AwaitHeadsAhead(AfterHeadsRead after = AfterHeadsRead::ReadersGoOn);

  // An entry's attributes, time and size, fetched from the host now.
  DosResult<DosEntryDetails> DetailsOf(const DosSnapshot& snapshot, std::size_t index);
  // The same for the "." or ".." entry of the snapshot's directory.
  DosResult<DosEntryDetails> DotDetailsOf(const DosSnapshot& snapshot, std::string_view dots);

  // Opens the file behind a listed entry read-only, from the directory the search read; a
  // name that is no longer a regular file is an access error, and is never read. A file that
  // the host would not open fails with the host's reason.
  DosResult<DosFile> OpenListedFile(const DosEntryRef& entry);

  // A listed entry's host name, and its host path: relative to the current directory when the
  // run went through it (a relative file spec) and the file lies below it, as a Linux user would
  // name it; whole otherwise.
  std::string_view HostNameOf(const DosEntryRef& entry) const;
  std::string HostPathOf(const DosEntryRef& entry) const;

  // How many host directories this drive has read.
  std::size_t Readings() const { return readings_; }

 private:
  DosResult<std::string> CurrentDirectory();
  DosResult<std::string> FindSubdirectory(const std::string& parent, std::string_view typed,
                                          std::string_view component);
  DosResult<int> DescriptorOf(const DosSnapshot& snapshot);
  // What the host tells of `name` in the snapshot's directory now.
  DosResult<HostFileStatus> StatusIn(const DosSnapshot& snapshot, const char* name);
  // The file with its head read ahead, once read and checked; nothing when there is none.
  std::optional<DosFile> HeadAheadOf(const DosEntryRef& entry, int directory_fd);

  std::optional<std::string> current_directory_;
  std::unordered_map<std::string, std::unique_ptr<DosSnapshot>> snapshots_;
  // Readings that a wider one replaced, kept for the entries that still refer to them.
  std::vector<std::unique_ptr<DosSnapshot>> replaced_;
  // The one host directory kept open, for the details and files of its entries.
  std::string open_path_;
  FileDescriptor open_directory_;
  std::size_t readings_ = 0;
  std::size_t heads_ahead_files_ = 0;
  std::size_t heads_ahead_size_ = 0;
  HeadStretchesOf heads_ahead_stretches_ = nullptr;
  // Declared after the snapshots, so that the readers stop before the names they read go.
  std::unique_ptr<HeadsAhead> heads_ahead_;
};

}  // namespace kirvo
