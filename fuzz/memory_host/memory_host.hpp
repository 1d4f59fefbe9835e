// An in-memory host for the fuzzers, linked in place of host/system_calls.cpp alone:
// memory_system_calls.cpp answers its calls as Linux would, from a tree with `/` as its root, a
// current directory and open descriptors (/proc/thread-self/fd included), keeps what is
// written to standard error for the target, refuses to end the process, and starts real threads
// only when told more than one CPU; a plan of system calls that fail says where they do. Every
// system call of the program but the terminal's goes through host/system_calls.hpp, so all of
// host/'s own code above it runs on this host unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kirvo::fuzz {

enum class NodeKind : std::uint8_t { File, Directory, Link, Fifo, Socket };

struct Node {
  NodeKind kind = NodeKind::File;
  // A directory's entries in the order its listing delivers them: name and node.
  std::vector<std::pair<std::string, std::size_t>> entries;
  std::unordered_map<std::string, std::size_t> by_name;  // the same, for lookups
  std::size_t parent = 0;
  std::string target;      // a link's
  std::string content;     // the bytes reads deliver; then the end of the file
  std::uint64_t size = 0;  // what the file says its size is
  std::int64_t modified = 0;
  bool owner_writable = true;
  // False: opening it to read it (a file's data, a directory's entries) fails with EACCES;
  // looking at it, and looking names up in a directory, still go.
  bool readable = true;
  // False: the listing says DT_UNKNOWN, as some file systems do, for any kind.
  bool listing_tells_type = true;
  std::uint64_t inode = 0;
};

// The system calls a fault plan can make fail (openat2 counts as an openat, fstat as an
// fstatat).
enum class HostCall : std::uint8_t { Getdents, Fstatat, Openat, Read };
inline constexpr std::size_t kHostCallKinds = 4;

struct PlannedFault {
  HostCall call = HostCall::Read;
  std::uint32_t nth = 1;  // the n-th call of that kind fails (1: the first)
  int error = 0;
};

// What a call was doing, as the memory host tells from its arguments and the tree: a step of
// opening a regular file for its head (its inode by name from a directory, that inode again
// through /proc for reading, or the name again for reading where that failed; the look at
// what the first or the last of those opened, or at what /proc opened), reading it, opening
// the thread's /proc descriptor table, or anything else.
enum class FaultSite : std::uint8_t {
  Other,
  FileInode,
  FileReopen,
  FileByName,
  FileStatus,
  FileReopenStatus,
  FileRead,
  ProcTable,
};

// A planned fault that happened: which call it failed and on what.
struct FiredFault {
  PlannedFault plan;
  std::string_view function;  // the system call, e.g. "openat"
  FaultSite site = FaultSite::Other;
  std::size_t node = 0;  // the directory the call worked in, or the file it read
  std::string name;      // the name or path it was given
  // How many files had been opened for their head when it happened, this one included: a
  // listing opens its files one by one, so this tells which listed file it was, also when
  // two names lead to one file.
  std::size_t file_openings = 0;
};

// What a fault does to a listing, as host/ answers it: nothing (it tried again, or went
// another way), the failure of the file it was opening or reading with the fault's errno
// (FiredFault::file_openings tells which file), or something the expectations do not follow.
enum class FaultEffect : std::uint8_t { None, FileFails, Other };
FaultEffect EffectOf(const FiredFault& fired);

struct Lookup {
  int error = 0;  // an errno value; 0: found
  std::size_t node = 0;
};

class MemoryHost {
 public:
  static constexpr std::size_t kRoot = 0;

  MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // Adds `node` as `name` inside the directory `directory`; its number. A name already there
  // is not added again: nothing.
  std::optional<std::size_t> Add(std::size_t directory, std::string name, Node node);
  // Room for this many nodes in all, so that adding them moves none.
  void Reserve(std::size_t nodes) { nodes_.reserve(nodes); }
  Node& At(std::size_t node) { return nodes_[node]; }
  const Node& At(std::size_t node) const { return nodes_[node]; }
  std::size_t Size() const { return nodes_.size(); }

  void SetCurrent(std::size_t directory) { current_ = directory; }
  std::size_t Current() const { return current_; }
  // The absolute path of a directory, from its parents.
  std::string PathOf(std::size_t directory) const;

  // Linux path lookup from the directory `base` (a path starting with / starts at the root),
  // links followed (the last one only when `follow_last`), "." and ".." as Linux has them.
  Lookup Resolve(std::size_t base, std::string_view path, bool follow_last = true) const;

  // The fault plan, and what of it happened.
  void Plan(PlannedFault fault) { plan_.push_back(fault); }
  // Counts one call of `call`, and one opening of a file for its head at FileInode but for one
  // interrupted (host/ makes it again); the errno it fails with, 0 when it goes ahead.
  int Call(HostCall call, FaultSite site, std::string_view function, std::size_t node,
           std::string_view name);
  const std::vector<FiredFault>& Fired() const { return fired_; }
  std::uint32_t Calls(HostCall call) const { return calls_[static_cast<std::size_t>(call)]; }

  // A kernel without openat2 (ENOSYS).
  void SetWithoutOpenat2(bool without) { without_openat2_ = without; }
  bool WithoutOpenat2() const { return without_openat2_; }
  // What is at /proc: the kernel's, nothing (ENOENT for its paths), or another file system
  // whose thread-self/fd entries all lead to one directory of its own.
  enum class Proc : std::uint8_t { Kernel, Missing, Other };
  void SetProc(Proc proc) { proc_ = proc; }
  Proc ProcMount() const { return proc_; }

  // Directories that another one takes the place of once a listing of them reaches its end.
  void ReplaceAfterReading(std::size_t directory) { replaced_after_reading_.push_back(directory); }
  void ListingEnded(std::size_t directory);
  // The directory that took the place of `directory`, or itself.
  std::size_t Replacement(std::size_t directory) const;

  // At most this many bytes per read, and per write to standard error (0: as many as asked).
  void SetReadChunk(std::size_t bytes) { read_chunk_ = bytes; }
  std::size_t ReadChunk() const { return read_chunk_; }
  // Entries per getdents call.
  static constexpr std::size_t kListingBatch = 100;

  // Open descriptors: what each names.
  enum class Opened : std::uint8_t {
    Data,       // for reading: a file's bytes, a directory's entries
    InodeOnly,  // O_PATH: to look at and to look names up in
    ProcTable,  // /proc/thread-self/fd: its names are the open descriptors
  };
  struct Open {
    std::size_t node = 0;
    std::size_t position = 0;  // next entry of a listing, next byte of a file
    Opened as = Opened::Data;
    FaultSite opened_at = FaultSite::Other;  // what the open was doing
  };
  int OpenDescriptor(std::size_t node, Opened as, FaultSite opened_at = FaultSite::Other);
  // Also the descriptor that stands for the current directory.
  Open* Descriptor(int fd);
  static constexpr int kCurrentDirectory = -100;
  bool Close(int fd);
  std::size_t OpenDescriptors() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
  }

  // What the program wrote on standard error.
  std::string& StandardError() { return standard_error_; }

  // The CPUs the program may run on: with more than one, its workers are real threads, and
  // every call above that counts or opens or closes is made under one lock (the tree itself
  // does not change while they run).
  void SetProcessors(std::size_t processors) { processors_ = processors; }
  std::size_t Processors() const { return processors_; }

 private:
  Lookup Walk(std::size_t base, std::string_view path, bool follow_last, int links) const;

  std::vector<Node> nodes_;
  std::size_t current_ = kRoot;
  std::uint64_t next_inode_ = 2;
  std::vector<PlannedFault> plan_;
  std::vector<FiredFault> fired_;
  std::array<std::uint32_t, kHostCallKinds> calls_{};
  std::size_t file_openings_ = 0;
  std::vector<std::size_t> replaced_after_reading_;
  std::map<std::size_t, std::size_t> replacements_;
  std::size_t read_chunk_ = 0;
  std::map<int, Open> open_;
  int next_fd_ = 1 << 20;
  std::string standard_error_;
  std::size_t processors_ = 1;
  bool without_openat2_ = false;
  Proc proc_ = Proc::Kernel;
  mutable std::mutex mutex_;
};

// The host the program's host calls go to, set by the fuzz target for each input. The host/
// functions have no parameter to carry it: the seam is the link, not an argument.
MemoryHost& TheMemoryHost();
void SetMemoryHost(MemoryHost* host);

}  // namespace kirvo::fuzz
