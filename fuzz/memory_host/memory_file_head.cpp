// host/file_head.hpp over the memory host.
#include <algorithm>
#include <cerrno>

#include "fuzz/memory_host/memory_host.hpp"
#include "host/file_head.hpp"

namespace kirvo {

using fuzz::HostCall;
using fuzz::MemoryHost;
using fuzz::NodeKind;
using fuzz::TheMemoryHost;

namespace {

// Describes a node as file_system's StatusOf does, except that the size of anything but a regular
// file is 0 here and 4096 there.
HostFileIdentity IdentityOf(const fuzz::Node& node) {
  HostFileIdentity identity;
  identity.type = node.kind == NodeKind::File        ? HostFileType::Regular
                  : node.kind == NodeKind::Directory ? HostFileType::Directory
                                                     : HostFileType::Other;
  // The whole tree is on one device, so two nodes are told apart by their inode, which the host
  // gives out anew for each node.
  identity.device = 1;
  identity.inode = node.inode;
  identity.size = node.kind == NodeKind::File ? node.size : 0;
  // The tree does not change during a run but by replacing a directory: seconds will do.
  identity.modified_ns = node.modified;
  identity.changed_ns = node.modified;
  identity.modified_seconds = node.modified;
  return identity;
}

}  // namespace

// Opens nothing: the answer comes from the node found, under an Fstatat fault of its own.
HostResult<HostFileIdentity> FileIdentityAt(int directory_fd, const char* name) {
  MemoryHost& host = TheMemoryHost();
  const MemoryHost::Open* directory = host.Descriptor(directory_fd);
  if (directory == nullptr) return HostFailure(EBADF);
  const std::size_t base = directory->node;
  if (const int error = host.Call(HostCall::Fstatat, "FileIdentityAt", base, name)) {
    return HostFailure(error);
  }
  const fuzz::Lookup found = host.Resolve(base, name);
  if (found.error != 0) return HostFailure(found.error);
  return IdentityOf(host.At(found.node));
}

HostResult<HostOpenedFile> OpenFileAt(int directory_fd, const char* name) {
  MemoryHost& host = TheMemoryHost();
  const MemoryHost::Open* directory = host.Descriptor(directory_fd);
  if (directory == nullptr) return HostFailure(EBADF);
  const std::size_t base = directory->node;
  // Counted before the fault is asked for, so an opening that a fault ends is counted too.
  host.CountFileOpening();
  if (const int error = host.Call(HostCall::Openat, "OpenFileAt", base, name)) {
    return HostFailure(error);
  }
  const fuzz::Lookup found = host.Resolve(base, name);
  if (found.error != 0) return HostFailure(found.error);
  const fuzz::Node& node = host.At(found.node);
  // Only a regular file is opened for reading, after a look at its inode.
  if (node.kind == NodeKind::File && node.size != 0 && !node.readable) return HostFailure(EACCES);
  // The inode is looked at first: what is not a regular file is never opened for reading.
  HostOpenedFile opened;
  opened.type = node.kind == NodeKind::File        ? HostFileType::Regular
                : node.kind == NodeKind::Directory ? HostFileType::Directory
                                                   : HostFileType::Other;
  opened.size = node.kind == NodeKind::File ? node.size : 0;
  opened.identity = IdentityOf(node);
  opened.file = FileDescriptor(host.OpenDescriptor(found.node));
  return opened;
}

// No /proc here: an inode is never reopened, its node is opened at once.
HostReopenRoute HostReopenRoute::ForThisThread() {
  return {};
}

// The route is ignored, so both overloads make the same host calls in the same order and meet the
// same faults.
HostResult<HostOpenedFile> OpenFileAt(int directory_fd, const char* name, const HostReopenRoute&) {
  return OpenFileAt(directory_fd, name);
}

// Fills `head` from the descriptor's position and returns how many bytes came. All of `head` is
// zeroed first, so whatever lies past that count is 0, also after an error.
HostResult<std::size_t> ReadFileHead(const HostOpenedFile& file, std::span<unsigned char> head) {
  std::fill(head.begin(), head.end(), 0);
  MemoryHost& host = TheMemoryHost();
  MemoryHost::Open* open = host.Descriptor(file.file.Get());
  if (open == nullptr) return HostFailure(EBADF);
  const std::string& content = host.At(open->node).content;
  // The size noted at opening bounds the read, not the content: a size of 10 with a head of 4
  // wants 4 bytes. A size of 0 makes no Read call at all.
  const std::size_t wanted =
      file.size < head.size() ? static_cast<std::size_t>(file.size) : head.size();
  std::size_t filled = 0;
  while (filled < wanted) {
    if (const int error = host.Call(HostCall::Read, "ReadFileHead", open->node, "")) {
      // An interrupted read has moved neither `filled` nor the position, so the same bytes are
      // asked for again. Any other error gives up the bytes already read.
      if (error == EINTR) continue;
      return HostFailure(error);
    }
    std::size_t n =
        std::min(wanted - filled, content.size() - std::min(open->position, content.size()));
    // A chunk of 0 means no limit. With a chunk of 3, four wanted bytes take two Read calls, of 3
    // and 1, so callers meet short reads.
    if (host.ReadChunk() != 0) n = std::min(n, host.ReadChunk());
    // The content may be shorter than the size claims: size 10, content "abc" and a head of 8 give
    // 3 bytes, then an empty read that ends the loop with 3 and no error.
    if (n == 0) break;
    std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(open->position), n,
                head.begin() + static_cast<std::ptrdiff_t>(filled));
    // The position stays with the descriptor, so a second call on the same file goes on where this
    // one stopped.
    open->position += n;
    filled += n;
  }
  return filled;
}

}  // namespace kirvo
