#include "dos/drive.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

#include "text/text.hpp"

namespace kirvo {
namespace {

constexpr std::size_t kHostPathLimit = PATH_MAX;
// Enough for every directory on a deep path and the one searched: resolving a listed file's
// path must not push out the snapshot that listed it.
constexpr std::size_t kCachedDirectories = 64;
// How long before a reading the directory's time must lie for the reading to be compared by it
// later: Linux stamps changes from a clock that runs up to a timer tick behind.
constexpr std::int64_t kSettledNanoseconds = 50'000'000;
// An empty slot of a snapshot's DOS-name table.
constexpr std::uint32_t kNoEntry = std::numeric_limits<std::uint32_t>::max();

// Owns a directory stream.
class DirectoryStream {
 public:
  explicit DirectoryStream(DIR* stream) : stream_(stream) {}
  ~DirectoryStream() {
    if (stream_ != nullptr) ::closedir(stream_);
  }
  DirectoryStream(DirectoryStream&& other) noexcept : stream_(other.stream_) {
    other.stream_ = nullptr;
  }
  DirectoryStream& operator=(DirectoryStream&&) = delete;
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  DIR* Get() const { return stream_; }

 private:
  DIR* stream_;
};

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string JoinHostPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

DosTimestamp StampOf(const struct stat& status) {
  std::time_t seconds = status.st_mtim.tv_sec;
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) {
    // Out of the host's range: far before or after anything DOS can show.
    return seconds < 0 ? PackDosTimestamp(1970, 1, 1, 0, 0, 0)
                       : PackDosTimestamp(9999, 1, 1, 0, 0, 0);
  }
  return PackDosTimestamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec);
}

std::uint8_t SearchAttributes(DosEntryKind kind, std::string_view host_name) {
  std::uint8_t attributes = kind == DosEntryKind::Directory ? 16 : 32;
  if (IsHiddenHostName(host_name)) attributes |= 2;
  return attributes;
}

DosEntryDetails DetailsOf(const struct stat& status, std::uint8_t search_attributes) {
  DosEntryDetails details;
  details.attributes = search_attributes;
  details.stamp = StampOf(status);
  if (S_ISREG(status.st_mode)) {
    if ((status.st_mode & S_IWUSR) == 0) details.attributes |= 1;
    constexpr auto kLargest = std::numeric_limits<std::uint32_t>::max();
    details.size = status.st_size > static_cast<off_t>(kLargest)
                       ? kLargest
                       : static_cast<std::uint32_t>(status.st_size);
  }
  return details;
}

std::optional<DosEntryKind> KindOf(mode_t mode) {
  if (S_ISREG(mode)) return DosEntryKind::File;
  if (S_ISDIR(mode)) return DosEntryKind::Directory;
  return std::nullopt;
}

// The directory "." or ".." as a find returns it.
DetailsResult DotDetails(int fd, const char* name) {
  struct stat status {};
  if (::fstatat(fd, name, &status, 0) != 0) {
    if (IsDeviceFault(errno)) return {errno, {}};
    return {0, {16, PackDosTimestamp(1980, 1, 1, 0, 0, 0), 0}};
  }
  return {0, DetailsOf(status, 16)};
}

// Details as the snapshot keeps them.
void Store(DosEntryState& entry, const DosEntryDetails& details) {
  entry.attributes = details.attributes;
  entry.stamp = details.stamp;
  entry.size = details.size;
}

// Room for the entries that a directory of `directory_size` bytes may hold. Directory sizes
// run from about 20 bytes per entry (tmpfs) to 30 and more (ext4); reserved room that is never
// used is never touched and costs no memory.
std::size_t ExpectedEntries(off_t directory_size) {
  constexpr off_t kLargest = off_t{1} << 20;
  return directory_size > 0 ? static_cast<std::size_t>(std::min(directory_size / 16, kLargest)) : 0;
}

// Entries left without a DOS name (every alias of their shape taken) drop out: a search must
// not return an entry that nothing can name.
void DropNameless(HostNameStore& host_names, std::vector<DosFields>& dos_names,
                  std::vector<DosEntryState>& states) {
  if (std::find(dos_names.begin(), dos_names.end(), kNoDosName) == dos_names.end()) return;
  HostNameStore kept_names;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < dos_names.size(); ++i) {
    if (dos_names[i] == kNoDosName) continue;
    kept_names.Add(host_names[i]);  // fits: a part of what fitted
    dos_names[kept] = dos_names[i];
    states[kept++] = states[i];
  }
  host_names = std::move(kept_names);
  dos_names.resize(kept);
  states.resize(kept);
}

std::uint64_t& Readings() {
  static std::uint64_t readings = 0;
  return readings;
}

// File systems that give a directory a new modification time with every entry added, removed
// or renamed in it. Others (proc, sysfs, network and FUSE file systems) may change their entries
// without it.
bool KeepsDirectoryTimes(int fd) {
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// The stamp of a reading that starts now, after `started` was taken.
ReadingStamp StampOf(int fd, const struct stat& own, const timespec& started) {
  ReadingStamp stamp;
  stamp.device = own.st_dev;
  stamp.inode = own.st_ino;
  stamp.modified_seconds = own.st_mtim.tv_sec;
  stamp.modified_nanoseconds = own.st_mtim.tv_nsec;
  // Whole seconds first, so that no time far from now can overflow.
  const std::int64_t then = own.st_mtim.tv_sec;
  const std::int64_t now = started.tv_sec;
  const bool settled =
      then < now - 1 ||
      (then <= now && (now - then) * 1'000'000'000 + (started.tv_nsec - own.st_mtim.tv_nsec) >
                          kSettledNanoseconds);
  stamp.comparable = settled && KeepsDirectoryTimes(fd);
  return stamp;
}

DirectoryRead ReadHostDirectory(const std::string& host_path) {
  ++Readings();
  // O_DIRECTORY refuses anything else before it is opened, so a pipe never blocks here.
  FileDescriptor handle(
      ::open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (handle.Get() < 0) return {errno, nullptr};
  int stream_fd = ::fcntl(handle.Get(), F_DUPFD_CLOEXEC, 0);
  if (stream_fd < 0) return {errno, nullptr};
  DirectoryStream stream(::fdopendir(stream_fd));
  if (stream.Get() == nullptr) {
    int error = errno;
    ::close(stream_fd);
    return {error, nullptr};
  }

  HostNameStore host_names;
  std::vector<DosEntryState> states;
  ReadingStamp stamp;
  timespec started{};
  struct stat own {};
  if (::clock_gettime(CLOCK_REALTIME, &started) == 0 && ::fstat(handle.Get(), &own) == 0) {
    stamp = StampOf(handle.Get(), own, started);
    const std::size_t expected = ExpectedEntries(own.st_size);
    states.reserve(expected);
    host_names.Reserve(expected, expected * 16);  // as many bytes of names as the directory has
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.Get());
    if (entry == nullptr) {
      if (errno != 0) return {errno, nullptr};
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    DosEntryState stored;
    switch (entry->d_type) {
      case DT_REG:
        stored.kind = DosEntryKind::File;
        break;
      case DT_DIR:
        stored.kind = DosEntryKind::Directory;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // Only the host can tell what a link leads to; dangling and looping links drop out.
        // What it leads to can change without the directory changing.
        stamp.comparable = false;
        struct stat status {};
        if (::fstatat(handle.Get(), entry->d_name, &status, 0) != 0) {
          if (IsDeviceFault(errno)) return {errno, nullptr};
          continue;
        }
        std::optional<DosEntryKind> kind = KindOf(status.st_mode);
        if (!kind) continue;
        stored.kind = *kind;
        Store(stored, DetailsOf(status, SearchAttributes(*kind, name)));
        break;
      }
      default:
        continue;  // pipes, sockets, devices
    }
    if (!host_names.Add(name)) return {ENOMEM, nullptr};  // 4 GiB of names
    stored.search_attributes = SearchAttributes(stored.kind, name);
    states.push_back(stored);
  }

  std::vector<DosFields> dos_names = AssignDosFields(host_names);
  DropNameless(host_names, dos_names, states);
  return {0, std::make_shared<DosDirectory>(host_path, std::move(handle), std::move(host_names),
                                            std::move(dos_names), std::move(states), stamp)};
}

// The latest snapshot of each recently used directory, most recent first.
std::vector<std::shared_ptr<DosDirectory>>& Snapshots() {
  static std::vector<std::shared_ptr<DosDirectory>> snapshots;
  return snapshots;
}

// True when reading the directory again now would give the same entries as `snapshot`, so
// that the snapshot can stand for that reading. It does when the path still leads to the same
// directory and its modification time is the one it had when the reading began: every entry
// added, removed or renamed since would have given it a new time, since that time lay well
// before the reading (a change after the reading began is stamped later than it, even by the
// coarse clock), and the file system is one that keeps directory times. Entry kinds came from
// the directory listing alone, with no link followed, so they are unchanged too. Details
// (attributes, time, size) can change without the directory changing: those are fetched
// again.
bool SnapshotStandsForNewReading(const DosDirectory& snapshot) {
  const ReadingStamp& stamp = snapshot.Stamp();
  if (!stamp.comparable) return false;
  struct stat now {};
  if (::stat(snapshot.HostPath().c_str(), &now) != 0) return false;
  return now.st_dev == stamp.device && now.st_ino == stamp.inode &&
         now.st_mtim.tv_sec == stamp.modified_seconds &&
         now.st_mtim.tv_nsec == stamp.modified_nanoseconds;
}

void Remember(const std::shared_ptr<DosDirectory>& directory) {
  auto& snapshots = Snapshots();
  std::erase_if(snapshots, [&](const auto& s) { return s->HostPath() == directory->HostPath(); });
  snapshots.insert(snapshots.begin(), directory);
  if (snapshots.size() > kCachedDirectories) snapshots.pop_back();
}

struct Subdirectory {
  DosPathError error = DosPathError::None;
  int host_error = 0;
  std::string host_name;
};

std::optional<std::string> FindSubdirectoryIn(const DosDirectory& directory,
                                              std::string_view component) {
  std::optional<std::string_view> best;
  for (std::size_t i = 0; i < directory.Size(); ++i) {
    if (directory.KindAt(i) != DosEntryKind::Directory) continue;
    std::string_view name = directory.HostNameAt(i);
    if (!EqualIgnoringAsciiCase(name, component)) continue;
    if (!best || name < *best) best = name;
  }
  if (best) return std::string(*best);
  std::optional<std::size_t> index = directory.IndexOfDosName(UpperAscii(component));
  if (index && directory.KindAt(*index) == DosEntryKind::Directory) {
    return std::string(directory.HostNameAt(*index));
  }
  return std::nullopt;
}

// The DOS directory prefix resolved last and the host directory it named. The process never
// changes its current directory, so a relative prefix keeps meaning the same directory.
struct Resolution {
  std::string dos_directory;
  std::string host_path;
};

std::optional<Resolution>& LastResolution() {
  static std::optional<Resolution> last;
  return last;
}

ResolvedDirectory Failure(DosPathError error, int host_error = 0) {
  return {error, host_error, {}};
}

Subdirectory ReadFailure(int host_error) {
  if (host_error == EACCES || host_error == EPERM) return {DosPathError::AccessDenied, 0, {}};
  if (host_error == ENOENT || host_error == ENOTDIR) return {DosPathError::PathNotFound, 0, {}};
  return {DosPathError::HostFailure, host_error, {}};
}

// The host name of the directory `component` inside `parent`: exactly that name, else one
// equal ignoring ASCII case (byte-wise smallest), else the one with that DOS name.
Subdirectory FindSubdirectory(const std::string& parent, std::string_view component) {
  struct stat status {};
  if (::stat(JoinHostPath(parent, component).c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {DosPathError::None, 0, std::string(component)};
  } else if (errno == EACCES || errno == EPERM) {
    return {DosPathError::AccessDenied, 0, {}};
  } else if (IsDeviceFault(errno)) {
    return {DosPathError::HostFailure, errno, {}};
  }

  CachedRead read = LatestDosDirectory(parent);
  if (read.host_error != 0) return ReadFailure(read.host_error);
  std::optional<std::string> found = FindSubdirectoryIn(*read.directory, component);
  read.directory.reset();  // not alive next to a new reading
  if (!found && !read.fresh) {
    DirectoryRead again = ReadDosDirectory(parent);
    if (again.host_error != 0) return ReadFailure(again.host_error);
    found = FindSubdirectoryIn(*again.directory, component);
  }
  if (!found) return {DosPathError::PathNotFound, 0, {}};
  return {DosPathError::None, 0, std::move(*found)};
}

}  // namespace

DosTimestamp PackDosTimestamp(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return {0, (1 << 5) | 1};
  if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  auto time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  auto date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  return {time, date};
}

bool IsDeviceFault(int host_error) {
  return host_error == ENOMEDIUM || host_error == ENXIO || host_error == ENODEV ||
         host_error == EIO;
}

DosDirectory::DosDirectory(std::string host_path, FileDescriptor handle, HostNameStore host_names,
                           std::vector<DosFields> dos_names, std::vector<DosEntryState> states,
                           ReadingStamp stamp)
    : host_path_(std::move(host_path)),
      handle_(std::move(handle)),
      host_names_(std::move(host_names)),
      dos_names_(std::move(dos_names)),
      states_(std::move(states)),
      stamp_(stamp) {}

void DosDirectory::ForgetDetails() {
  for (DosEntryState& state : states_) state.attributes = 0;
}

DosEntry DosDirectory::Entry(std::size_t index) const {
  const DosEntryState& state = states_[index];
  return {host_names_[index], DosName(dos_names_[index]), dos_names_[index], state.kind,
          state.search_attributes};
}

std::optional<std::size_t> DosDirectory::IndexOfDosName(std::string_view dos_name) const {
  const DosFields fields = SplitDosName(dos_name);
  // Only the exact form that an entry's name has can name it.
  if (DosName(fields).View() != dos_name) return std::nullopt;
  if (by_dos_name_.empty()) {
    std::size_t slots = 2;
    while (slots < 2 * dos_names_.size()) slots *= 2;
    by_dos_name_.assign(slots, kNoEntry);
    for (std::size_t i = 0; i < dos_names_.size(); ++i) {
      std::size_t slot = HashDosFields(dos_names_[i]) & (slots - 1);
      while (by_dos_name_[slot] != kNoEntry) slot = (slot + 1) & (slots - 1);
      by_dos_name_[slot] = static_cast<std::uint32_t>(i);
    }
  }
  const std::size_t mask = by_dos_name_.size() - 1;
  for (std::size_t slot = HashDosFields(fields) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t index = by_dos_name_[slot];
    if (index == kNoEntry) return std::nullopt;
    if (dos_names_[index] == fields) return index;
  }
}

DetailsResult DosDirectory::EntryDetails(std::size_t index) {
  DosEntryState& entry = states_[index];
  if (entry.attributes != 0) return {0, {entry.attributes, entry.stamp, entry.size}};
  struct stat status {};
  if (::fstatat(handle_.Get(), host_names_.ZeroTerminated(index), &status, 0) != 0) {
    int error = errno;
    if (IsDeviceFault(error)) return {error, {}};
    if (error == ENOENT || error == ENOTDIR || error == ELOOP) return {ENOENT, {}};
    // Listed but not examinable (a directory without search permission): show what the
    // listing told; opening the file will report the refusal.
    DosEntryDetails shown{entry.search_attributes, PackDosTimestamp(1980, 1, 1, 0, 0, 0), 0};
    Store(entry, shown);
    return {0, shown};
  }
  if (KindOf(status.st_mode) != entry.kind) return {ENOENT, {}};  // replaced since the reading
  DosEntryDetails details = DetailsOf(status, entry.search_attributes);
  Store(entry, details);
  return {0, details};
}

DetailsResult DosDirectory::OwnDetails() const {
  return DotDetails(handle_.Get(), ".");
}

DetailsResult DosDirectory::ParentDetails() const {
  return DotDetails(handle_.Get(), "..");
}

DirectoryRead ReadDosDirectory(const std::string& host_path) {
  // The remembered snapshot goes first, so that two readings of one directory are not held
  // at once (a search still walking the old one keeps it, as it must).
  std::erase_if(Snapshots(), [&](const auto& s) { return s->HostPath() == host_path; });
  DirectoryRead read = ReadHostDirectory(host_path);
  if (read.host_error == 0) Remember(read.directory);
  return read;
}

CachedRead LatestDosDirectory(const std::string& host_path) {
  auto& snapshots = Snapshots();
  auto hit = std::find_if(snapshots.begin(), snapshots.end(),
                          [&](const auto& s) { return s->HostPath() == host_path; });
  if (hit != snapshots.end()) {
    // Most recently used first, so that the directories of one path stay together.
    std::rotate(snapshots.begin(), hit, hit + 1);
    return {0, snapshots.front(), false};
  }
  DirectoryRead read = ReadDosDirectory(host_path);
  return {read.host_error, std::move(read.directory), true};
}

DirectoryRead CurrentDosDirectory(const std::string& host_path) {
  auto& snapshots = Snapshots();
  auto hit = std::find_if(snapshots.begin(), snapshots.end(),
                          [&](const auto& s) { return s->HostPath() == host_path; });
  if (hit != snapshots.end() && SnapshotStandsForNewReading(**hit)) {
    std::rotate(snapshots.begin(), hit, hit + 1);
    snapshots.front()->ForgetDetails();
    return {0, snapshots.front()};
  }
  return ReadDosDirectory(host_path);
}

std::uint64_t HostDirectoryReadings() {
  return Readings();
}

void ForgetDosDirectories() {
  Snapshots().clear();
  LastResolution().reset();
}

ResolvedDirectory ResolveDosDirectory(std::string_view dos_directory) {
  std::string_view rest = dos_directory;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (UpperAscii(rest[0]) != 'C') return Failure(DosPathError::InvalidDrive);
    rest.remove_prefix(2);
  }
  if (rest.size() >= kHostPathLimit) return Failure(DosPathError::TooLong);

  std::string path;
  if (!rest.empty() && IsSeparator(rest.front())) {
    path = "/";
    rest.remove_prefix(1);
  } else {
    std::string buffer(kHostPathLimit, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
      if (errno == ENAMETOOLONG || errno == ERANGE) return Failure(DosPathError::TooLong);
      return Failure(DosPathError::PathNotFound);
    }
    path = buffer.c_str();
  }

  // Components each end at a separator; the piece after the last one is the name part.
  std::vector<std::string_view> components;
  while (!rest.empty()) {
    auto end = std::find_if(rest.begin(), rest.end(), IsSeparator);
    std::size_t length = static_cast<std::size_t>(end - rest.begin());
    components.push_back(rest.substr(0, length));
    if (end == rest.end()) break;
    rest.remove_prefix(length + 1);
  }

  for (std::string_view component : components) {
    if (component.empty()) return Failure(DosPathError::PathNotFound);
    if (component == ".") continue;
    if (component == "..") {
      if (path == "/") return Failure(DosPathError::PathNotFound);
      path.resize(std::max<std::size_t>(path.rfind('/'), 1));
      continue;
    }
    Subdirectory found = FindSubdirectory(path, component);
    if (found.error != DosPathError::None) return Failure(found.error, found.host_error);
    path = JoinHostPath(path, found.host_name);
    if (path.size() >= kHostPathLimit) return Failure(DosPathError::TooLong);
  }
  LastResolution() = Resolution{std::string(dos_directory), path};
  return {DosPathError::None, 0, std::move(path)};
}

namespace {

LocatedFile NotLocated(int host_error) {
  LocatedFile located;
  located.host_error = host_error;
  return located;
}

}  // namespace

LocatedFile LocateListedFile(std::string_view dos_path) {
  DosSpecParts parts = SplitDosSpec(dos_path);
  // Every listed file of a run shares the directory prefix its find resolved: resolving it
  // again per file would cost a lookup per path component each time.
  const std::optional<Resolution>& last = LastResolution();
  ResolvedDirectory resolved = last && last->dos_directory == parts.directory
                                   ? ResolvedDirectory{DosPathError::None, 0, last->host_path}
                                   : ResolveDosDirectory(parts.directory);
  switch (resolved.error) {
    case DosPathError::None:
      break;
    case DosPathError::InvalidDrive:
    case DosPathError::PathNotFound:
      return NotLocated(ENOTDIR);
    case DosPathError::AccessDenied:
      return NotLocated(EACCES);
    case DosPathError::TooLong:
      return NotLocated(ENAMETOOLONG);
    case DosPathError::HostFailure:
      return NotLocated(resolved.host_error);
  }

  std::string name = ListedEntryName(parts.name);
  CachedRead read = LatestDosDirectory(resolved.host_path);
  if (read.host_error != 0) return NotLocated(read.host_error);
  std::shared_ptr<DosDirectory> directory = std::move(read.directory);
  std::optional<std::size_t> index = directory->IndexOfDosName(name);
  if (!index && !read.fresh) {
    // Created since that listing: one more reading, never one per file.
    directory.reset();
    DirectoryRead again = ReadDosDirectory(resolved.host_path);
    if (again.host_error != 0) return NotLocated(again.host_error);
    directory = again.directory;
    index = directory->IndexOfDosName(name);
  }
  if (!index) return NotLocated(ENOENT);
  std::string host_name(directory->HostNameAt(*index));
  std::string host_path = JoinHostPath(resolved.host_path, host_name);
  return {0, std::move(host_path), std::move(directory), std::move(host_name)};
}

}  // namespace kirvo
