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
#include <vector>

#include "dos/errors.hpp"
#include "dos/listed_file.hpp"
#include "dos/names.hpp"
#include "dos/snapshot.hpp"
#include "host/file_descriptor.hpp"
#include "host/file_head.hpp"
#include "host/file_system.hpp"

namespace kirvo {

// A listed file opened for reading, as the DOS open service hands back a handle; closed when it
// goes.
class DosFile {
 public:
  explicit DosFile(HostOpenedFile opened) : opened_(std::move(opened)) {}

  // Fills `head` with the file's first bytes, zero padded; the number of bytes read.
  DosResult<std::size_t> ReadHead(std::span<unsigned char> head);

 private:
  HostOpenedFile opened_;
};

class Drive {
 public:
  Drive() = default;
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // The host directory named by a DOS directory prefix ("C:\WP51\MACROS\", "SUB/", "C:", "" or
  // "..\X"). C: is the only drive, its root the host root, its current directory the process's.
  // `.` and `..` are resolved in the text; each component is found by the name as typed, as
  // uppercased, ignoring ASCII case, then by the DOS name of its 8.3 cut.
  DosResult<std::string> ResolveDirectory(const SpelledPath& dos_directory);

  // This run's snapshot of a host directory: read when first asked for, the same one after,
  // so that every search and lookup of the run sees the same entries. A search asks only for
  // the extensions its pattern can match, and the snapshot keeps only those (memory follows
  // the listing, not the directory); a later call that needs more than a snapshot kept reads
  // the whole directory again, which a run, with its one file spec, never does. Snapshots that
  // were read live as long as the drive.
  DosResult<DosSnapshot*> SnapshotOf(const std::string& host_path, DosExtensionFilter keep = {});

  // An entry's attributes, time and size, fetched from the host now.
  DosResult<DosEntryDetails> DetailsOf(const DosSnapshot& snapshot, std::size_t index);
  // The same for the "." or ".." entry of the snapshot's directory.
  DosResult<DosEntryDetails> DotDetailsOf(const DosSnapshot& snapshot, std::string_view dots);

  // Opens the file behind a listed entry read-only, from the directory the search read; a
  // name that is no longer a regular file is an access error, and is never read.
  DosResult<DosFile> OpenListedFile(const DosEntryRef& entry);

  // The host's reason (an errno value) behind the last directory that could not be read or
  // looked into, as DOS's extended error information tells more than the error number; 0 when
  // there was none.
  int LastHostError() const { return last_host_error_; }

  // How many host directories this drive has read.
  std::size_t Readings() const { return readings_; }

 private:
  DosResult<std::string> CurrentDirectory();
  DosResult<std::string> FindSubdirectory(const std::string& parent, std::string_view typed,
                                          std::string_view component);
  DosResult<int> DescriptorOf(const DosSnapshot& snapshot);
  // What the host tells of `name` in the snapshot's directory now.
  DosResult<HostFileStatus> StatusIn(const DosSnapshot& snapshot, const char* name);
  // The DOS error of a host failure of a directory, noted as the last host error.
  DosError DirectoryFailure(int host_error);

  std::optional<std::string> current_directory_;
  std::unordered_map<std::string, std::unique_ptr<DosSnapshot>> snapshots_;
  // Readings that a wider one replaced, kept for the entries that still refer to them.
  std::vector<std::unique_ptr<DosSnapshot>> replaced_;
  int last_host_error_ = 0;
  // The one host directory kept open, for the details and files of its entries.
  std::string open_path_;
  FileDescriptor open_directory_;
  std::size_t readings_ = 0;
};

}  // namespace kirvo
