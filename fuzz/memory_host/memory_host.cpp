#include "fuzz/memory_host/memory_host.hpp"

#include <cerrno>

#include "fuzz/fuzz_check.hpp"

namespace kirvo::fuzz {
namespace {

// The fuzz target's host for the input being run; a pointer, since the host/ functions that
// reach it are free functions (see SetMemoryHost).
MemoryHost* the_host = nullptr;  // NOLINT: the one link between host/ calls and the model

constexpr int kMostLinks = 40;  // as Linux follows at most 40 links in one lookup
constexpr std::size_t kLongestName = 255;

}  // namespace

MemoryHost& TheMemoryHost() {
  Require(the_host != nullptr, "a memory host is set before the program runs");
  return *the_host;
}

// Keeps the pointer only and takes no ownership.
void SetMemoryHost(MemoryHost* host) {
  the_host = host;
}

MemoryHost::MemoryHost() {
  Node root;
  root.kind = NodeKind::Directory;
  // The root is its own parent, so ".." at the root stays there, and the walk up in PathOf ends at
  // it.
  root.parent = kRoot;
  root.inode = next_inode_++;
  nodes_.push_back(std::move(root));
}

std::optional<std::size_t> MemoryHost::Add(std::size_t directory, std::string name, Node node) {
  const std::size_t number = nodes_.size();
  // A name already present stops here, before anything has changed. The number is the index that
  // the node gets from the push_back below.
  if (!nodes_[directory].by_name.emplace(name, number).second) return std::nullopt;
  node.parent = directory;
  node.inode = next_inode_++;
  nodes_.push_back(std::move(node));
  // The directory is indexed afresh, since the push_back may have moved the nodes. The entries and
  // by_name must always hold the same pairs.
  nodes_[directory].entries.emplace_back(std::move(name), number);
  return number;
}

std::string MemoryHost::PathOf(std::size_t directory) const {
  if (directory == kRoot) return "/";
  std::string path;
  // Builds the path from its end: for /a/b it is "/b" first, then "/a/b".
  for (std::size_t at = directory; at != kRoot;) {
    const std::size_t parent = nodes_[at].parent;
    std::string name;
    for (const auto& entry : nodes_[parent].entries) {
      if (entry.second == at) name = entry.first;
    }
    path = "/" + name + path;
    at = parent;
  }
  return path;
}

Lookup MemoryHost::Resolve(std::size_t base, std::string_view path, bool follow_last) const {
  if (path.empty()) return {ENOENT, 0};
  return Walk(base, path, follow_last, 0);
}

Lookup MemoryHost::Walk(std::size_t base, std::string_view path, bool follow_last,
                        int links) const {
  std::size_t at = path.front() == '/' ? kRoot : base;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    std::size_t next = end;
    while (next < path.size() && path[next] == '/') ++next;
    // A run of slashes counts as one, and a name followed by nothing but slashes is still the
    // last: in "a//b/" that is b.
    const bool last = next >= path.size();
    start = next;
    // Only a leading slash gives an empty name.
    if (name.empty()) continue;
    if (nodes_[at].kind != NodeKind::Directory) return {ENOTDIR, 0};
    if (name.size() > kLongestName) return {ENAMETOOLONG, 0};
    if (name == ".") continue;
    if (name == "..") {
      at = nodes_[at].parent;
      continue;
    }
    const auto entry = nodes_[at].by_name.find(std::string(name));
    if (entry == nodes_[at].by_name.end()) return {ENOENT, 0};
    const std::optional<std::size_t> found = entry->second;
    const Node& node = nodes_[*found];
    // A path that goes on after a name needs a directory there; a trailing slash too.
    const bool needs_directory = !last || path.back() == '/';
    if (node.kind == NodeKind::Link && (!last || follow_last || needs_directory)) {
      if (links >= kMostLinks) return {ELOOP, 0};
      // A relative target starts at the directory that holds the link. Each nested walk raises the
      // count, so a link to itself ends in ELOOP.
      const Lookup target = Walk(at, node.target, true, links + 1);
      if (target.error != 0) return target;
      at = target.node;
    } else {
      at = *found;
    }
    if (needs_directory && nodes_[at].kind != NodeKind::Directory) return {ENOTDIR, 0};
  }
  return {0, at};
}

int MemoryHost::Call(HostCall call, FaultSite site, std::string_view function, std::size_t node,
                     std::string_view name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint32_t number = ++calls_[static_cast<std::size_t>(call)];
  const PlannedFault* planned = nullptr;
  for (const PlannedFault& fault : plan_) {
    if (fault.call == call && fault.nth == number) planned = &fault;
  }
  if (site == FaultSite::FileInode && (planned == nullptr || planned->error != EINTR)) {
    ++file_openings_;
  }
  if (planned == nullptr) return 0;
  fired_.push_back({*planned, function, site, node, std::string(name), file_openings_});
  return planned->error;
}

FaultEffect EffectOf(const FiredFault& fired) {
  const int error = fired.plan.error;
  switch (fired.site) {
    case FaultSite::FileInode:
    case FaultSite::FileByName:
    case FaultSite::FileRead:
      // An interrupted open or read is made again.
      return error == EINTR ? FaultEffect::None : FaultEffect::FileFails;
    case FaultSite::FileStatus:
      return FaultEffect::FileFails;
    case FaultSite::FileReopenStatus:
      // What /proc opened is not known to be the inode: the name is opened again instead.
      return FaultEffect::None;
    case FaultSite::FileReopen:
      // Where /proc has no such descriptor the file is opened by its name instead.
      return error == EINTR || error == ENOENT ? FaultEffect::None : FaultEffect::FileFails;
    case FaultSite::ProcTable:
      // Without the thread's table, a descriptor is reopened by its whole /proc path.
      return FaultEffect::None;
    case FaultSite::Other:
      break;
  }
  return FaultEffect::Other;
}

void MemoryHost::ListingEnded(std::size_t directory) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t& replaced : replaced_after_reading_) {
    if (replaced != directory || directory == kRoot) continue;
    replaced = static_cast<std::size_t>(-1);  // once
    // A new directory of the same name and entries takes its place in its parent.
    Node copy = nodes_[directory];
    copy.inode = next_inode_++;
    const std::size_t number = nodes_.size();
    nodes_.push_back(std::move(copy));
    Node& parent = nodes_[nodes_[directory].parent];
    for (auto& entry : parent.entries) {
      if (entry.second == directory) {
        entry.second = number;
        parent.by_name[entry.first] = number;
      }
    }
    replacements_[directory] = number;
  }
}

std::size_t MemoryHost::Replacement(std::size_t directory) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = replacements_.find(directory);
  return found == replacements_.end() ? directory : found->second;
}

int MemoryHost::OpenDescriptor(std::size_t node, Opened as, FaultSite opened_at) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const int fd = next_fd_++;
  open_[fd] = Open{node, 0, as, opened_at};
  return fd;
}

MemoryHost::Open* MemoryHost::Descriptor(int fd) {
  if (fd == kCurrentDirectory) {
    // One for each thread: what a caller does with it stays on its thread.
    thread_local Open current_open;
    current_open = Open{current_, 0, Opened::InodeOnly};
    return &current_open;
  }
  // A descriptor's entry never moves (a map's nodes stay put) and is used on one thread.
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = open_.find(fd);
  return found == open_.end() ? nullptr : &found->second;
}

bool MemoryHost::Close(int fd) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return open_.erase(fd) == 1;
}

}  // namespace kirvo::fuzz
