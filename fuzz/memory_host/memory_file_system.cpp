// host/file_system.hpp over the memory host.
#include <cerrno>

#include "fuzz/memory_host/memory_host.hpp"
#include "host/file_system.hpp"

namespace kirvo {
namespace {

using fuzz::HostCall;
using fuzz::MemoryHost;
using fuzz::NodeKind;
using fuzz::TheMemoryHost;

HostFileStatus StatusOf(const fuzz::Node& node) {
  HostFileStatus status;
  status.type = node.kind == NodeKind::File        ? HostFileType::Regular
                : node.kind == NodeKind::Directory ? HostFileType::Directory
                                                   : HostFileType::Other;
  // Tells apart two of the kinds that `type` lumps together as Other.
  status.special = node.kind == NodeKind::Fifo     ? HostSpecialFile::Fifo
                   : node.kind == NodeKind::Socket ? HostSpecialFile::Socket
                                                   : HostSpecialFile::None;
  status.owner_writable = node.owner_writable;
  status.modified_seconds = node.modified;
  status.size = node.kind == NodeKind::File ? node.size : 4096;
  // Device and inode must match what IdentityOf in memory_file_head.cpp gives, or the same node
  // would look like two files.
  status.device = 1;
  status.inode = node.inode;
  status.modified_ns = node.modified;  // as the identity of an opened file has it
  status.changed_ns = node.modified;
  return status;
}

// Shared by the lookups by path and by descriptor: callers turn either into a node number first.
// The function name goes to the host with the call, to say where a fault struck.
HostResult<HostFileStatus> StatusFrom(std::size_t base, std::string_view function,
                                      std::string_view name) {
  MemoryHost& host = TheMemoryHost();
  if (const int error = host.Call(HostCall::Fstatat, function, base, name)) {
    return HostFailure(error);
  }
  const fuzz::Lookup found = host.Resolve(base, name);
  if (found.error != 0) return HostFailure(found.error);
  return StatusOf(host.At(found.node));
}

}  // namespace

HostResult<HostFileStatus> StatusOfPath(const std::string& path) {
  return StatusFrom(TheMemoryHost().Current(), "StatusOfPath", path);
}

// A bad descriptor returns before StatusFrom, so it uses up no Fstatat call.
HostResult<HostFileStatus> StatusAt(int directory_fd, const char* name) {
  const MemoryHost::Open* open = TheMemoryHost().Descriptor(directory_fd);
  if (open == nullptr) return HostFailure(EBADF);
  return StatusFrom(open->node, "StatusAt", name);
}

// Makes no host call, so no planned fault can strike here.
HostResult<HostFileStatus> StatusOfOpenFile(int fd) {
  MemoryHost& host = TheMemoryHost();
  const MemoryHost::Open* open = host.Descriptor(fd);
  if (open == nullptr) return HostFailure(EBADF);
  return StatusOf(host.At(open->node));
}

// Looks at the entry itself first and at its target only if it is a link. A link thus costs two
// Fstatat calls, either of which may meet a fault.
HostResult<HostEntryLook> LookAt(int directory_fd, const char* name) {
  MemoryHost& host = TheMemoryHost();
  const MemoryHost::Open* open = host.Descriptor(directory_fd);
  if (open == nullptr) return HostFailure(EBADF);
  const std::size_t base = open->node;
  if (const int error = host.Call(HostCall::Fstatat, "LookAt", base, name)) {
    return HostFailure(error);
  }
  const fuzz::Lookup entry = host.Resolve(base, name, false);
  if (entry.error != 0) return HostFailure(entry.error);
  if (host.At(entry.node).kind != NodeKind::Link) {
    const HostFileStatus status = StatusOf(host.At(entry.node));
    return HostEntryLook{status.type, false, status.special};
  }
  // A link: a second look, at what it leads to.
  const HostResult<HostFileStatus> target = StatusFrom(base, "LookAt", name);
  // A link that leads nowhere fails the whole look, with ENOENT, instead of being reported as a
  // link.
  if (!target.Ok()) return HostFailure(target.Error());
  return HostEntryLook{target.Value().type, true, target.Value().special};
}

// Not an entry in the host's table: Descriptor answers this number with the current directory's
// node at position 0, so it need not be opened first.
int CurrentDirectoryDescriptor() {
  return MemoryHost::kCurrentDirectory;
}

HostResult<std::string> CurrentHostDirectory() {
  MemoryHost& host = TheMemoryHost();
  return host.PathOf(host.Current());
}

// Only told to callers. Walk refuses a single name over 255 bytes but no path for its whole
// length.
std::size_t HostPathLimit() {
  return 4096;
}

std::optional<LocalTime> LocalTimeOf(std::int64_t seconds) {
  // UTC, whatever the machine's zone: the same input gives the same run everywhere. As
  // localtime_r, nothing for a year that does not fit an int.
  constexpr std::int64_t kDay = 86400;
  constexpr std::int64_t kLargest = 67767976233532799;  // 2147485547-12-31 23:59:59
  if (seconds > kLargest || seconds < -67768040609740800) return std::nullopt;
  std::int64_t days = seconds / kDay;
  std::int64_t rest = seconds % kDay;
  // Division rounds toward zero, so times before 1970 need a day borrowed: -1 gives day 0 and rest
  // -1, which become day -1 and rest 86399, that is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  // Days since 1970-01-01 to a civil date (Howard Hinnant's algorithm).
  days += 719468;
  // Days now count from 0000-03-01, which puts a leap day at the end of its year. An era is 400
  // years, or 146097 days; taking off 146096 first makes the division round down for negative
  // days.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  // Takes out the leap days before dividing by 365. For 1970-01-01, days is 719468, era 4 and
  // day_of_era 135080, which gives year_of_era 369.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, and five of them from there span 153 days. Day 306 of the year
  // gives month_index 10 and day 1, so month 1.
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  // January and February close a year that began in March, so they belong to the next civil year:
  // 369 + 1600 + 1 is 1970.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return LocalTime{
      static_cast<int>(year),        static_cast<int>(month),          static_cast<int>(day),
      static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

}  // namespace kirvo
