// host/directory_stream.hpp over the memory host.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fuzz/memory_host/memory_host.hpp"
#include "host/directory_stream.hpp"

namespace kirvo {
namespace {

using fuzz::HostCall;
using fuzz::MemoryHost;
using fuzz::NodeKind;
using fuzz::TheMemoryHost;

// Next keeps one byte of this for the terminator, so a name longer than 511 bytes is cut to its
// first 511.
constexpr std::size_t kNameBuffer = 512;

// Decides in OpenDirectoryIn whether an unreadable directory fails with EACCES. NamesOnly drops
// that one check, since looking names up in a directory does not list it.
enum class ToRead { Entries, NamesOnly };

// Opens a path from the node `base`, which is a node number and not a descriptor. The planned
// fault is asked for before the lookup, so it wins over whatever the tree would have answered, a
// missing path included.
HostResult<FileDescriptor> OpenDirectoryIn(std::size_t base, std::string_view function,
                                           const std::string& path,
                                           ToRead to_read = ToRead::Entries) {
  MemoryHost& host = TheMemoryHost();
  if (const int error = host.Call(HostCall::Openat, function, base, path)) {
    return HostFailure(error);
  }
  const fuzz::Lookup found = host.Resolve(base, path);
  if (found.error != 0) return HostFailure(found.error);
  if (host.At(found.node).kind != NodeKind::Directory) return HostFailure(ENOTDIR);
  if (to_read == ToRead::Entries && !host.At(found.node).readable) return HostFailure(EACCES);
  return FileDescriptor(host.OpenDescriptor(found.node));
}

HostEntryType TypeOf(const fuzz::Node& node) {
  // Stands for a file system whose listing gives no types, so that callers must cope with Unknown
  // for any kind of node.
  if (!node.listing_tells_type) return HostEntryType::Unknown;
  switch (node.kind) {
    case NodeKind::File:
      return HostEntryType::Regular;
    case NodeKind::Directory:
      return HostEntryType::Directory;
    case NodeKind::Link:
      // A link is reported like an untold type: what it leads to is known only after a further
      // look at the name.
      return HostEntryType::Unknown;
    case NodeKind::Fifo:
    case NodeKind::Socket:
      break;
  }
  return HostEntryType::Other;
}

}  // namespace

HostResult<FileDescriptor> OpenHostDirectory(const std::string& path) {
  return OpenDirectoryIn(TheMemoryHost().Current(), "OpenHostDirectory", path);
}

HostResult<FileDescriptor> OpenDirectoryForLookup(const std::string& path) {
  return OpenDirectoryIn(TheMemoryHost().Current(), "OpenDirectoryForLookup", path,
                         ToRead::NamesOnly);
}

// Opens one name relative to an open directory. A bad descriptor fails before the host call is
// made, so it uses up none of the calls that faults are planned on.
HostResult<FileDescriptor> OpenDirectoryAt(int directory_fd, const char* name, HostLinks links) {
  MemoryHost& host = TheMemoryHost();
  const MemoryHost::Open* open = host.Descriptor(directory_fd);
  if (open == nullptr) return HostFailure(EBADF);
  const std::size_t base = open->node;
  if (const int error = host.Call(HostCall::Openat, "OpenDirectoryAt", base, name)) {
    return HostFailure(error);
  }
  const fuzz::Lookup found = host.Resolve(base, name, links == HostLinks::Follow);
  if (found.error != 0) return HostFailure(found.error);
  // Tested before the kind in general, because a link is not a directory either and would
  // otherwise give ENOTDIR. A name with a trailing slash never stops here, as Walk follows the
  // link then, whatever `links` says.
  if (host.At(found.node).kind == NodeKind::Link) return HostFailure(ELOOP);
  if (host.At(found.node).kind != NodeKind::Directory) return HostFailure(ENOTDIR);
  if (!host.At(found.node).readable) return HostFailure(EACCES);
  return FileDescriptor(host.OpenDescriptor(found.node));
}

// Makes one Openat call for each component, so a planned fault can strike in the middle of the
// route, with the node reached so far as its place.
HostResult<FileDescriptor> OpenDirectoryBeneath(int anchor_fd, const std::string& relative,
                                                HostBeneath route) {
  MemoryHost& host = TheMemoryHost();
  const MemoryHost::Open* open = host.Descriptor(anchor_fd);
  if (open == nullptr) return HostFailure(EBADF);
  if (relative.empty()) return HostFailure(EINVAL);
  std::size_t node = open->node;
  // A name at a time, no link followed, never above the anchor.
  for (std::size_t at = 0; at <= relative.size();) {
    // With "a/b" the first round has slash 1 and name "a", the second starts at 2, has slash 3 and
    // name "b", and then `at` is 4 and the loop ends. The bound `at <= size` lets a trailing slash
    // yield an empty last name, which is refused as EINVAL.
    const std::size_t slash = std::min(relative.find('/', at), relative.size());
    const std::string name = relative.substr(at, slash - at);
    if (name.empty() || name == "." || name == "..") return HostFailure(EINVAL);
    if (const int error = host.Call(HostCall::Openat, "OpenDirectoryBeneath", node, name)) {
      return HostFailure(error);
    }
    const bool follow = route == HostBeneath::FollowingLinks;
    // When links are followed, Resolve returns the target's node, so the Link test below can only
    // be met on the other route.
    const fuzz::Lookup found = host.Resolve(node, name, follow);
    if (found.error != 0) return HostFailure(found.error);
    if (host.At(found.node).kind == NodeKind::Link) return HostFailure(ELOOP);
    if (host.At(found.node).kind != NodeKind::Directory) return HostFailure(ENOTDIR);
    node = found.node;
    at = slash + 1;
  }
  // Only the directory finally opened must be readable; those passed on the way are not checked.
  if (!host.At(node).readable) return HostFailure(EACCES);
  return FileDescriptor(host.OpenDescriptor(node));
}

// The new directory is opened before the stream is touched: on failure the stream keeps its former
// directory and its place in it.
HostResult<HostDone> DirectoryStream::Open(const std::string& path) {
  HostResult<FileDescriptor> directory =
      OpenDirectoryIn(TheMemoryHost().Current(), "DirectoryStream::Open", path);
  if (!directory.Ok()) return HostFailure(directory.Error());
  Open(std::move(directory).Value());
  return HostDone{};
}

// The name buffer is made once and kept for later directories. Both counts must be cleared, or
// Next would take entries of the new directory without a Getdents call of its own.
void DirectoryStream::Open(FileDescriptor directory) {
  if (!buffer_) buffer_.reset(new char[kNameBuffer]);
  directory_ = std::move(directory);
  filled_ = next_ = 0;  // entries delivered by the last getdents call, and taken of them
}

// The listing position belongs to the host's entry for the descriptor, not to the stream, so it
// goes along with the descriptor that is handed over.
FileDescriptor DirectoryStream::TakeDescriptor() {
  filled_ = next_ = 0;
  return std::move(directory_);
}

int DirectoryStream::Descriptor() const {
  return directory_.Get();
}

// Gives one entry, or an empty optional at the end or when no directory is open. The name is a
// view into buffer_, so the next call overwrites it.
HostResult<std::optional<HostDirectoryEntry>> DirectoryStream::Next() {
  if (!directory_.IsOpen()) return std::optional<HostDirectoryEntry>();
  MemoryHost& host = TheMemoryHost();
  MemoryHost::Open* open = host.Descriptor(directory_.Get());
  if (open == nullptr) return HostFailure(EBADF);
  const fuzz::Node& directory = host.At(open->node);
  // Entries are handed out one by one but Getdents is called once per batch. Were the batch 2,
  // five entries would take four calls, giving 2, 2, 1 and 0 entries.
  if (next_ >= filled_) {
    // A fault leaves the position and both counts as they were, so calling Next again retries the
    // same batch.
    if (const int error = host.Call(HostCall::Getdents, "getdents", open->node, "")) {
      return HostFailure(error);
    }
    // The inner min keeps the unsigned subtraction from wrapping should the position lie past the
    // end.
    const std::size_t left =
        directory.entries.size() - std::min(open->position, directory.entries.size());
    filled_ = std::min(left, MemoryHost::kListingBatch);
    next_ = 0;
    if (filled_ == 0) {
      // Told only once a batch comes back empty, after the last entry was delivered. The host may
      // then put a new node in this directory's place and grow its node table, so `directory` is
      // not used after this.
      host.ListingEnded(open->node);
      return std::optional<HostDirectoryEntry>();
    }
  }
  const auto& [name, node] = directory.entries[open->position++];
  ++next_;
  const std::size_t size = std::min(name.size(), kNameBuffer - 1);
  std::memcpy(buffer_.get(), name.data(), size);
  buffer_[size] = '\0';
  return std::optional<HostDirectoryEntry>(
      HostDirectoryEntry{std::string_view(buffer_.get(), size), TypeOf(host.At(node))});
}

}  // namespace kirvo
