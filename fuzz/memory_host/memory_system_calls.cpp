// host/system_calls.hpp over the memory host: each call answered as Linux answers it, from the
// tree, with the fault plan's errno where it says so. /proc/thread-self/fd is there (unless the
// host is told it is not, or that another file system is mounted there): its names are the open
// descriptors, and opening one opens that descriptor's inode again, as the kernel's magic links
// do. Threads are real, as many as the
// memory host has CPUs beyond the caller's (none with one CPU, the default: every call of a run
// is then made on its one thread, in an order the input decides).
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "fuzz/memory_host/memory_host.hpp"
#include "host/system_calls.hpp"

namespace kirvo::sys {
namespace {

using fuzz::FaultSite;
using fuzz::HostCall;
using fuzz::MemoryHost;
using fuzz::NodeKind;
using fuzz::TheMemoryHost;

// As Linux: a path of PATH_MAX bytes or more, its terminating zero included, is refused.
constexpr std::size_t kLongestPath = PATH_MAX - 1;
constexpr std::string_view kProcTable = "/proc/thread-self/fd";
constexpr long kProcMagic = 0x9fa0;
constexpr long kTmpfsMagic = 0x01021994;
constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);
static_assert(MemoryHost::kCurrentDirectory == AT_FDCWD);

struct Base {
  int error = 0;
  std::size_t node = 0;
  MemoryHost::Opened as = MemoryHost::Opened::InodeOnly;
};

// The directory a relative path starts at: the current one, or an open descriptor's.
Base BaseOf(MemoryHost& host, int directory_fd) {
  const MemoryHost::Open* open = host.Descriptor(directory_fd);
  if (open == nullptr) return {EBADF};
  return {0, open->node, open->as};
}

struct stat StatOf(const fuzz::Node& node) {
  struct stat status {};
  mode_t type = S_IFREG;
  switch (node.kind) {
    case NodeKind::File:
      type = S_IFREG;
      break;
    case NodeKind::Directory:
      type = S_IFDIR;
      break;
    case NodeKind::Link:
      type = S_IFLNK;
      break;
    case NodeKind::Fifo:
      type = S_IFIFO;
      break;
    case NodeKind::Socket:
      type = S_IFSOCK;
      break;
  }
  status.st_mode = type | S_IRUSR | S_IXUSR | (node.owner_writable ? S_IWUSR : 0);
  status.st_size = static_cast<off_t>(node.kind == NodeKind::File   ? node.size
                                      : node.kind == NodeKind::Link ? node.target.size()
                                                                    : 4096);
  status.st_dev = 1;  // an anonymous device, as tmpfs has
  status.st_ino = node.inode;
  status.st_nlink = 1;
  // The tree does not change during a run but by replacing a directory: seconds will do.
  status.st_mtim.tv_sec = node.modified;
  status.st_ctim.tv_sec = node.modified;
  return status;
}

unsigned char DirentTypeOf(const fuzz::Node& node) {
  if (!node.listing_tells_type) return DT_UNKNOWN;
  switch (node.kind) {
    case NodeKind::File:
      return DT_REG;
    case NodeKind::Directory:
      return DT_DIR;
    case NodeKind::Link:
      return DT_LNK;
    case NodeKind::Fifo:
      return DT_FIFO;
    case NodeKind::Socket:
      return DT_SOCK;
  }
  return DT_UNKNOWN;
}

// Whether opening `node` with `flags` goes ahead: the errno of the refusal, or 0.
int RefusalOf(const fuzz::Node& node, int flags) {
  const bool inode_only = (flags & O_PATH) != 0;
  if ((flags & O_DIRECTORY) != 0 && node.kind != NodeKind::Directory) {
    // A link not followed is opened as itself by O_PATH, which O_DIRECTORY then refuses.
    return node.kind == NodeKind::Link && !inode_only ? ELOOP : ENOTDIR;
  }
  if (inode_only) return 0;
  if (node.kind == NodeKind::Link) return ELOOP;  // O_NOFOLLOW
  if (node.kind == NodeKind::Socket) return ENXIO;
  if (!node.readable) return EACCES;
  // A pipe with no writer holds an open for reading until one comes: here, for ever.
  fuzz::Require(node.kind != NodeKind::Fifo || (flags & O_NONBLOCK) != 0,
                "a pipe is never opened in a way that blocks");
  return 0;
}

HostResult<int> OpenNode(MemoryHost& host, std::size_t node, int flags,
                         FaultSite site = FaultSite::Other) {
  if (const int refused = RefusalOf(host.At(node), flags)) return HostFailure(refused);
  return host.OpenDescriptor(
      node, (flags & O_PATH) != 0 ? MemoryHost::Opened::InodeOnly : MemoryHost::Opened::Data, site);
}

// The descriptor a name of /proc/thread-self/fd stands for; kNoNode where it is none.
std::size_t ProcEntry(MemoryHost& host, std::string_view name) {
  int fd = 0;
  const std::from_chars_result end = std::from_chars(name.begin(), name.end(), fd);
  if (end.ec != std::errc() || end.ptr != name.end() || name.empty() || name.front() == '0') {
    return kNoNode;
  }
  const MemoryHost::Open* open = host.Descriptor(fd);
  if (open == nullptr || open->as == MemoryHost::Opened::ProcTable) return kNoNode;
  return open->node;
}

// Opening inside /proc/thread-self/fd, or the table itself (`name` empty).
HostResult<int> OpenInProc(MemoryHost& host, std::string_view name, int flags) {
  if (name.empty()) {
    if (const int error =
            host.Call(HostCall::Openat, FaultSite::ProcTable, "openat", kNoNode, kProcTable)) {
      return HostFailure(error);
    }
    if ((flags & O_PATH) == 0 && (flags & O_DIRECTORY) == 0) return HostFailure(EISDIR);
    return host.OpenDescriptor(kNoNode, MemoryHost::Opened::ProcTable);
  }
  const std::size_t node = ProcEntry(host, name);
  if (const int error = host.Call(HostCall::Openat, FaultSite::FileReopen, "openat", node, name)) {
    return HostFailure(error);
  }
  if (node == kNoNode) return HostFailure(ENOENT);
  if (host.ProcMount() == MemoryHost::Proc::Other) {
    return host.OpenDescriptor(kNoNode, MemoryHost::Opened::ProcTable, FaultSite::FileReopen);
  }
  return OpenNode(host, node, flags, FaultSite::FileReopen);
}

}  // namespace

HostResult<int> Openat(int directory_fd, const char* path, int flags) {
  MemoryHost& host = TheMemoryHost();
  fuzz::Require((flags & O_ACCMODE) == O_RDONLY && (flags & (O_CREAT | O_TRUNC)) == 0,
                "nothing is opened to be written or made");
  const std::string_view name(path);
  if (name.size() > kLongestPath) return HostFailure(ENAMETOOLONG);
  if (name.starts_with(kProcTable) &&
      (name.size() == kProcTable.size() || name[kProcTable.size()] == '/')) {
    if (host.ProcMount() == MemoryHost::Proc::Missing) return HostFailure(ENOENT);
    std::string_view rest = name.substr(kProcTable.size());
    while (rest.starts_with('/')) rest.remove_prefix(1);
    return OpenInProc(host, rest, flags);
  }
  const Base base = BaseOf(host, directory_fd);
  if (base.error != 0) return HostFailure(base.error);
  if (base.as == MemoryHost::Opened::ProcTable && !name.starts_with('/')) {
    return OpenInProc(host, name, flags);
  }
  const bool follow = (flags & O_NOFOLLOW) == 0;
  const fuzz::Lookup found = host.Resolve(base.node, name, follow);
  // What the call is doing, for the expectations: see FaultSite.
  FaultSite site = FaultSite::Other;
  // (host/ opens an inode alone also of directories to look names up in, and by name without
  // blocking only a file for its head.)
  if (found.error == 0 && (flags & O_DIRECTORY) == 0) {
    const NodeKind kind = host.At(found.node).kind;
    if ((flags & O_PATH) != 0 && kind != NodeKind::Directory) site = FaultSite::FileInode;
    if ((flags & O_PATH) == 0 && (flags & O_NONBLOCK) != 0 && kind == NodeKind::File) {
      site = FaultSite::FileByName;
    }
  }
  if (const int error = host.Call(HostCall::Openat, site, "openat", base.node, name)) {
    return HostFailure(error);
  }
  if (found.error != 0) return HostFailure(found.error);
  return OpenNode(host, found.node, flags, site);
}

HostResult<int> Openat2(int directory_fd, const char* path, const struct open_how& how) {
  MemoryHost& host = TheMemoryHost();
  if (host.WithoutOpenat2()) return HostFailure(ENOSYS);
  constexpr std::uint64_t kAsked = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  fuzz::Require((how.resolve & kAsked) == kAsked && (how.flags & O_PATH) != 0,
                "openat2 is asked for an inode beneath, no link followed");
  const std::string_view name(path);
  if (name.size() > kLongestPath) return HostFailure(ENAMETOOLONG);
  const Base base = BaseOf(host, directory_fd);
  if (base.error != 0) return HostFailure(base.error);
  if (const int error = host.Call(HostCall::Openat, FaultSite::Other, "openat2", base.node, name)) {
    return HostFailure(error);
  }
  if (name.empty()) return HostFailure(ENOENT);
  // Never above the base (EXDEV), no link anywhere on the way (ELOOP).
  if (name.front() == '/') return HostFailure(EXDEV);
  std::vector<std::size_t> way{base.node};
  for (std::size_t at = 0; at < name.size();) {
    std::size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (host.At(way.back()).kind != NodeKind::Directory) return HostFailure(ENOTDIR);
    if (part.size() > 255) return HostFailure(ENAMETOOLONG);
    if (part == "..") {
      if (way.size() == 1) return HostFailure(EXDEV);
      way.pop_back();
      continue;
    }
    const fuzz::Lookup found = host.Resolve(way.back(), part, false);
    if (found.error != 0) return HostFailure(found.error);
    if (host.At(found.node).kind == NodeKind::Link) return HostFailure(ELOOP);
    way.push_back(found.node);
  }
  return OpenNode(host, way.back(), static_cast<int>(how.flags));
}

HostResult<std::size_t> Getdents64(int fd, std::span<char> buffer) {
  MemoryHost& host = TheMemoryHost();
  MemoryHost::Open* open = host.Descriptor(fd);
  if (open == nullptr || open->as == MemoryHost::Opened::InodeOnly) return HostFailure(EBADF);
  fuzz::Require(open->as != MemoryHost::Opened::ProcTable, "the /proc table is never listed");
  const fuzz::Node& directory = host.At(open->node);
  if (directory.kind != NodeKind::Directory) return HostFailure(ENOTDIR);
  if (const int error =
          host.Call(HostCall::Getdents, FaultSite::Other, "getdents64", open->node, "")) {
    return HostFailure(error);
  }
  // "." and ".." first, as Linux lists them, then the entries; a few at a time, so that a long
  // listing takes many calls.
  const std::size_t count = directory.entries.size() + 2;
  std::size_t filled = 0;
  for (std::size_t taken = 0; open->position < count && taken < MemoryHost::kListingBatch;
       ++taken) {
    const std::size_t at = open->position;
    const std::string_view name = at == 0   ? std::string_view(".")
                                  : at == 1 ? std::string_view("..")
                                            : std::string_view(directory.entries[at - 2].first);
    const fuzz::Node& node = at == 0   ? directory
                             : at == 1 ? host.At(directory.parent)
                                       : host.At(directory.entries[at - 2].second);
    const std::size_t name_at = offsetof(struct dirent64, d_name);
    const std::size_t length = (name_at + name.size() + 1 + 7) / 8 * 8;
    if (filled + length > buffer.size()) {
      if (filled == 0) return HostFailure(EINVAL);
      break;
    }
    char* record = buffer.data() + filled;
    std::memset(record, 0, length);
    const std::uint64_t inode = node.inode;
    const std::int64_t offset = static_cast<std::int64_t>(at + 1);
    const auto reclen = static_cast<unsigned short>(length);
    const auto type = DirentTypeOf(node);
    std::memcpy(record + offsetof(struct dirent64, d_ino), &inode, sizeof inode);
    std::memcpy(record + offsetof(struct dirent64, d_off), &offset, sizeof offset);
    std::memcpy(record + offsetof(struct dirent64, d_reclen), &reclen, sizeof reclen);
    std::memcpy(record + offsetof(struct dirent64, d_type), &type, sizeof type);
    std::memcpy(record + name_at, name.data(), name.size());
    filled += length;
    ++open->position;
  }
  if (filled == 0) host.ListingEnded(open->node);
  return filled;
}

HostResult<struct stat> Fstatat(int directory_fd, const char* path, int flags) {
  MemoryHost& host = TheMemoryHost();
  const std::string_view name(path);
  if (name.size() > kLongestPath) return HostFailure(ENAMETOOLONG);
  const Base base = BaseOf(host, directory_fd);
  if (base.error != 0) return HostFailure(base.error);
  fuzz::Require(base.as != MemoryHost::Opened::ProcTable, "nothing is looked at in /proc");
  if (const int error =
          host.Call(HostCall::Fstatat, FaultSite::Other, "fstatat", base.node, name)) {
    return HostFailure(error);
  }
  const fuzz::Lookup found = host.Resolve(base.node, name, (flags & AT_SYMLINK_NOFOLLOW) == 0);
  if (found.error != 0) return HostFailure(found.error);
  return StatOf(host.At(found.node));
}

HostResult<struct stat> Fstat(int fd) {
  MemoryHost& host = TheMemoryHost();
  const MemoryHost::Open* open = host.Descriptor(fd);
  if (open == nullptr) return HostFailure(EBADF);
  const FaultSite site =
      open->opened_at == FaultSite::FileInode || open->opened_at == FaultSite::FileByName
          ? FaultSite::FileStatus
      : open->opened_at == FaultSite::FileReopen ? FaultSite::FileReopenStatus
                                                 : FaultSite::Other;
  if (const int error = host.Call(HostCall::Fstatat, site, "fstat", open->node, "")) {
    return HostFailure(error);
  }
  if (open->as == MemoryHost::Opened::ProcTable) {
    struct stat status {};
    status.st_mode = S_IFDIR | S_IRUSR | S_IXUSR;
    status.st_dev = 0x16;
    status.st_ino = 1;
    return status;
  }
  return StatOf(host.At(open->node));
}

HostResult<struct statfs> Fstatfs(int fd) {
  MemoryHost& host = TheMemoryHost();
  const MemoryHost::Open* open = host.Descriptor(fd);
  if (open == nullptr) return HostFailure(EBADF);
  struct statfs status {};
  const bool proc =
      open->as == MemoryHost::Opened::ProcTable && host.ProcMount() == MemoryHost::Proc::Kernel;
  status.f_type = proc ? kProcMagic : kTmpfsMagic;
  return status;
}

HostResult<std::size_t> Read(int fd, std::span<unsigned char> buffer) {
  MemoryHost& host = TheMemoryHost();
  MemoryHost::Open* open = host.Descriptor(fd);
  if (open == nullptr || open->as == MemoryHost::Opened::InodeOnly) return HostFailure(EBADF);
  if (open->as == MemoryHost::Opened::ProcTable) return HostFailure(EISDIR);
  const fuzz::Node& node = host.At(open->node);
  if (node.kind == NodeKind::Directory) return HostFailure(EISDIR);
  if (const int error = host.Call(HostCall::Read, FaultSite::FileRead, "read", open->node, "")) {
    return HostFailure(error);
  }
  const std::string& content = node.content;
  std::size_t n =
      std::min(buffer.size(), content.size() - std::min(open->position, content.size()));
  if (host.ReadChunk() != 0) n = std::min(n, host.ReadChunk());
  std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(open->position), n, buffer.begin());
  open->position += n;
  return n;
}

HostResult<HostDone> Close(int fd) {
  fuzz::Require(TheMemoryHost().Close(fd), "a descriptor closes once");
  return HostDone{};
}

HostResult<std::size_t> Writev(int fd, std::span<const iovec> pieces) {
  MemoryHost& host = TheMemoryHost();
  fuzz::Require(fd == STDERR_FILENO, "only standard error is written to a descriptor");
  // Standard error is kept for the target; a few bytes at a time where reads are.
  std::size_t most = host.ReadChunk() != 0 ? host.ReadChunk() : static_cast<std::size_t>(-1);
  std::size_t written = 0;
  for (const iovec& piece : pieces) {
    const std::size_t taken = std::min(piece.iov_len, most - written);
    host.StandardError().append(static_cast<const char*>(piece.iov_base), taken);
    written += taken;
  }
  return written;
}

HostResult<std::size_t> Write(int fd, std::span<const char> bytes) {
  const iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
  return Writev(fd, std::span<const iovec>(&piece, 1));
}

HostResult<int> Poll(pollfd& wanted) {
  // Standard error always takes bytes.
  wanted.revents = static_cast<short>(wanted.events & POLLOUT);
  return 1;
}

void Exit(int) {
  fuzz::Require(false, "a run returns its status and never ends the process");
  std::abort();
}

HostResult<HostDone> Getcwd(std::span<char> buffer) {
  MemoryHost& host = TheMemoryHost();
  const std::string path = host.PathOf(host.Current());
  if (path.size() >= buffer.size()) return HostFailure(ERANGE);
  std::copy(path.begin(), path.end(), buffer.begin());
  buffer[path.size()] = '\0';
  return HostDone{};
}

HostResult<std::tm> Localtime(std::int64_t seconds) {
  // UTC, whatever the machine's zone: the same input gives the same run everywhere. As
  // localtime_r, nothing for a year that does not fit an int.
  constexpr std::int64_t kDay = 86400;
  constexpr std::int64_t kLargest = 67767976233532799;  // 2147483647-12-31 23:59:59
  if (seconds > kLargest || seconds < -67768040609740800) return HostFailure(EOVERFLOW);
  std::int64_t days = seconds / kDay;
  std::int64_t rest = seconds % kDay;
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  // Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  std::tm broken_down{};
  broken_down.tm_year = static_cast<int>(year - 1900);
  broken_down.tm_mon = static_cast<int>(month - 1);
  broken_down.tm_mday = static_cast<int>(day);
  broken_down.tm_hour = static_cast<int>(rest / 3600);
  broken_down.tm_min = static_cast<int>(rest / 60 % 60);
  broken_down.tm_sec = static_cast<int>(rest % 60);
  return broken_down;
}

// The threads are real (their attributes, join and signal mask are host/thread_calls.cpp's), but
// they are never pinned to a CPU.
HostResult<HostDone> PthreadAttrSetaffinity(pthread_attr_t&, const cpu_set_t&) {
  fuzz::Require(false, "no CPU is chosen for a thread where the caller's is not known");
  return HostDone{};
}

HostResult<pthread_t> PthreadCreate(const pthread_attr_t& attributes, void* (*start)(void*),
                                    void* argument) {
  if (TheMemoryHost().Processors() < 2) return HostFailure(EAGAIN);
  pthread_t thread;
  if (const int failed = ::pthread_create(&thread, &attributes, start, argument)) {
    return HostFailure(failed);
  }
  return thread;
}

HostResult<HostDone> Unshare(int flags) {
  // The memory host's descriptors are one table whatever the threads: nothing to copy.
  fuzz::Require(flags == CLONE_FILES, "a thread unshares its descriptor table alone");
  return HostDone{};
}

HostResult<HostDone> UnshareKeepingBelow(unsigned) {
  // As a kernel before close_range(2): the caller falls back to unshare, which is nothing here.
  return HostFailure(ENOSYS);
}

HostResult<cpu_set_t> SchedGetaffinity() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  for (std::size_t cpu = 0; cpu < TheMemoryHost().Processors(); ++cpu) CPU_SET(cpu, &allowed);
  return allowed;
}

HostResult<int> SchedGetcpu() {
  // Its CPUs are not the machine's: the threads, which are, are left where the kernel puts them
  // (not all the fuzzing processes' threads on the first few CPUs).
  return HostFailure(ENOSYS);
}

HostResult<struct rlimit> Getrlimit(int resource) {
  fuzz::Require(resource == RLIMIT_NOFILE, "only the descriptor limit is asked for");
  return rlimit{1024, 4096};
}

HostResult<int> Fcntl(int fd, int command) {
  fuzz::Require(command == F_GETFD, "a descriptor is only asked whether it is open");
  if (TheMemoryHost().Descriptor(fd) == nullptr) return HostFailure(EBADF);
  return FD_CLOEXEC;
}

}  // namespace kirvo::sys
