// A host directory seen as a DOS directory: one reading of it as a snapshot of DOS entries,
// DOS path resolution onto host directories, and the host file behind a listed entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/names.hpp"
#include "host/file_descriptor.hpp"

namespace kirvo {

// Packed DOS time and date; years outside 1980–2107 are held at the nearest end.
struct DosTimestamp {
  std::uint16_t time = 0;  // bits 11–15 hours, 5–10 minutes, 0–4 seconds÷2
  std::uint16_t date = 0;  // bits 9–15 year−1980, 5–8 month, 0–4 day
};
DosTimestamp PackDosTimestamp(int year, int month, int day, int hour, int minute, int second);

// True for host errors that DOS would meet as a critical device error.
bool IsDeviceFault(int host_error);

enum class DosEntryKind : std::uint8_t { File, Directory };

// What a find record tells of an entry besides its name.
struct DosEntryDetails {
  std::uint8_t attributes = 0;
  DosTimestamp stamp;
  std::uint32_t size = 0;
};

// One entry of a snapshot as its users see it. host_name points into the snapshot and is
// valid while the snapshot lives.
struct DosEntry {
  std::string_view host_name;
  DosName dos_name;
  DosFields fields{};
  DosEntryKind kind = DosEntryKind::File;
  // Hidden and directory bits: known from the name and the directory listing alone, so that
  // searches filter without asking the host about every entry.
  std::uint8_t search_attributes = 0;
};

// What a snapshot keeps of an entry besides its names, 12 bytes.
struct DosEntryState {
  DosEntryKind kind = DosEntryKind::File;
  std::uint8_t search_attributes = 0;
  std::uint8_t attributes = 0;  // 0 until the details are known: known ones have 16 or 32
  DosTimestamp stamp;
  std::uint32_t size = 0;
};
static_assert(sizeof(DosEntryState) == 12);

// Details of an entry, or a host error: ENOENT when it is no longer a file or directory of this
// directory (the search passes over it), or a device fault.
struct DetailsResult {
  int host_error = 0;
  DosEntryDetails details;
};

// What a reading knew of the directory itself, so that a later look can tell whether the
// directory has changed since (see CurrentDosDirectory).
struct ReadingStamp {
  // The file system keeps directory times, the directory's time lay well before the reading,
  // and no entry's kind came from following a link.
  bool comparable = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
};

// One reading of a host directory, in the order the host delivered it. Pipes, sockets,
// devices and dangling or looping links are not part of it.
class DosDirectory {
 public:
  // Entry i is host_names[i], dos_names[i] and states[i].
  DosDirectory(std::string host_path, FileDescriptor handle, HostNameStore host_names,
               std::vector<DosFields> dos_names, std::vector<DosEntryState> states,
               ReadingStamp stamp = {});

  const std::string& HostPath() const { return host_path_; }
  // The open host directory, for opening its entries by name whatever the path's length.
  int Descriptor() const { return handle_.Get(); }
  bool IsRoot() const { return host_path_ == "/"; }

  std::size_t Size() const { return states_.size(); }
  DosEntry Entry(std::size_t index) const;
  // What a search looks at first, without building the whole entry.
  const DosFields& FieldsAt(std::size_t index) const { return dos_names_[index]; }
  std::uint8_t SearchAttributesAt(std::size_t index) const {
    return states_[index].search_attributes;
  }
  DosEntryKind KindAt(std::size_t index) const { return states_[index].kind; }
  std::string_view HostNameAt(std::size_t index) const { return host_names_[index]; }

  // The entry with exactly this DOS name ("NAME.EXT" or "NAME", uppercase).
  std::optional<std::size_t> IndexOfDosName(std::string_view dos_name) const;

  DetailsResult EntryDetails(std::size_t index);
  DetailsResult OwnDetails() const;     // the "." entry
  DetailsResult ParentDetails() const;  // the ".." entry

  const ReadingStamp& Stamp() const { return stamp_; }
  // Details are fetched again when next asked for.
  void ForgetDetails();

 private:
  std::string host_path_;
  FileDescriptor handle_;  // kept open for the details of entries asked for later
  // One entry across three lists: the search walks the DOS names and states alone.
  HostNameStore host_names_;
  std::vector<DosFields> dos_names_;
  std::vector<DosEntryState> states_;
  // Open-addressing table of entry indices by DOS name, built on the first lookup: most
  // snapshots only serve a search and are never asked for a name.
  mutable std::vector<std::uint32_t> by_dos_name_;
  ReadingStamp stamp_;
};

struct DirectoryRead {
  int host_error = 0;
  std::shared_ptr<DosDirectory> directory;
};

// Reads the host directory afresh; the result also becomes its latest snapshot.
DirectoryRead ReadDosDirectory(const std::string& host_path);

// The latest snapshot of the host directory, read now if there is none. `fresh` tells whether
// it was read by this call.
struct CachedRead {
  int host_error = 0;
  std::shared_ptr<DosDirectory> directory;
  bool fresh = false;
};
CachedRead LatestDosDirectory(const std::string& host_path);

// The host directory as a new reading would show it, for a find-first: its latest snapshot when
// the directory provably has not changed since that reading (details are fetched again), else
// a new reading.
DirectoryRead CurrentDosDirectory(const std::string& host_path);

// How many times a host directory has been read so far: lets tests see whether a snapshot
// stood in for a reading.
std::uint64_t HostDirectoryReadings();

// Drops all remembered snapshots and the remembered resolution of a directory prefix.
void ForgetDosDirectories();

enum class DosPathError { None, InvalidDrive, PathNotFound, AccessDenied, TooLong, HostFailure };

struct ResolvedDirectory {
  DosPathError error = DosPathError::None;
  int host_error = 0;  // with HostFailure: the errno that stopped the lookup
  std::string host_path;
};

// The host directory named by a DOS directory prefix ("C:\WP51\MACROS\", "SUB/", "C:", "" or
// "..\X"): C: is the only drive, its root the host root, its current directory the process's.
// Components are found by exact host name, then ignoring ASCII case, then by DOS name.
// A successful resolution is remembered for LocateListedFile.
ResolvedDirectory ResolveDosDirectory(std::string_view dos_directory);

// The host file behind a listed file's DOS path: directory prefix + listed entry. Blanks
// before and after the dot of the last component are removed and a dot before an empty
// extension is dropped ("README.   " is "README"). host_error is 0, or an errno value:
// ENOENT when the directory has no such DOS name, ENOTDIR when a directory on the path
// is not found, EACCES, or the error of reading the directory. A prefix equal to
// the one resolved last (by the find that listed the file) is not resolved again.
struct LocatedFile {
  int host_error = 0;
  std::string host_path;
  // The snapshot that holds the file, and the file's name in it: opening it relative to the
  // snapshot's open directory works for paths beyond the host's path limit too.
  std::shared_ptr<const DosDirectory> directory;
  std::string host_name;
};
LocatedFile LocateListedFile(std::string_view dos_path);

}  // namespace kirvo
