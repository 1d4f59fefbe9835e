// Drive C: over the host file system: its current directory, DOS paths resolved onto host
// directories, one snapshot of each host directory this run looks into, and the host file
// behind a listed entry.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dos/errors.hpp"
#include "dos/snapshot.hpp"
#include "host/file_descriptor.hpp"
#include "host/file_system.hpp"

namespace kirvo {

class Drive {
 public:
  Drive() = default;
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // The file spec as the user spelled it (case kept): a directory is looked up by the name the
  // user typed before any other.
  void SetTypedSpelling(std::string spelling) { typed_spelling_ = std::move(spelling); }

  // The host directory named by a DOS directory prefix ("C:\WP51\MACROS\", "SUB/", "C:", "" or
  // "..\X"). C: is the only drive, its root the host root, its current directory the process's.
  // `.` and `..` are resolved in the text; each component is found by the name as typed, as
  // uppercased, ignoring ASCII case, then by the DOS name of its 8.3 cut.
  DosResult<std::string> ResolveDirectory(std::string_view dos_directory);

  // This run's snapshot of a host directory: read when first asked for, the same one after,
  // so that every search and lookup of the run sees the same entries.
  DosResult<DosSnapshot*> SnapshotOf(const std::string& host_path);

  // An entry's attributes, time and size, fetched from the host now.
  DosResult<DosEntryDetails> DetailsOf(const DosSnapshot& snapshot, std::size_t index);
  // The same for the "." or ".." entry of the snapshot's directory.
  DosResult<DosEntryDetails> DotDetailsOf(const DosSnapshot& snapshot, std::string_view dots);

  // Remembers the directory a search read: its listed files are opened from there.
  void SetListingDirectory(DosSnapshot* snapshot) { listing_ = snapshot; }

  // Fills `head` with the first bytes of a listed file ("C:\WP51\MEMO.WPM", "SIGNOFF.   "):
  // the entry with that DOS name in the directory the last search read (or, before any search,
  // in the directory the path names), opened read-only; bytes past its end are zero.
  std::optional<FileFailure> ReadListedFileHead(std::string_view dos_path,
                                                std::span<unsigned char> head);

  // How many host directories this drive has read.
  std::size_t Readings() const { return readings_; }

 private:
  DosResult<std::string> CurrentDirectory();
  DosResult<std::string> FindSubdirectory(const std::string& parent, std::string_view typed,
                                          std::string_view component);
  DosResult<int> DescriptorOf(const DosSnapshot& snapshot);
  // What the host tells of `name` in the snapshot's directory now.
  DosResult<HostFileStatus> StatusIn(const DosSnapshot& snapshot, const char* name);

  std::string typed_spelling_;
  std::optional<std::string> current_directory_;
  std::unordered_map<std::string, std::unique_ptr<DosSnapshot>> snapshots_;
  DosSnapshot* listing_ = nullptr;
  // The one host directory kept open, for the details and files of its entries.
  std::string open_path_;
  FileDescriptor open_directory_;
  std::size_t readings_ = 0;
};

}  // namespace kirvo
