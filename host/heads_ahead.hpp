// Heads of the files of one directory, read ahead on the read-ahead engine's workers while the
// caller goes on (reading the rest of the directory, say), a batch of them a job. Only what went
// well is kept: a file that cannot be opened or read, or is no regular file, is left to the
// caller's own read, which then meets whatever the file is by then. A head read before the
// caller took its first one is checked against its file before it is handed out (by a reader
// or by the caller itself, whoever comes first), so that a file written to, replaced or removed
// since is read as it is now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "host/file_head.hpp"
#include "host/head_stretches.hpp"

namespace kirvo {

inline constexpr std::size_t kHeadAheadSize = 128;

// Where the readers find the directory whose files they read.
struct HeadsDirectory {
  // A directory the caller has open: the readers share the caller's descriptor table and read
  // through their own descriptor of it, opened again from this one when they start.
  static HeadsDirectory Open(int directory_fd) { return HeadsDirectory{directory_fd, {}, 0, 0}; }
  // A directory known by its path and identity: each reader opens it on its own thread (with
  // a descriptor table of its own where the host allows it), and reads nothing where another
  // directory has taken its place.
  static HeadsDirectory At(std::string path, std::uint64_t device, std::uint64_t inode) {
    return HeadsDirectory{-1, std::move(path), device, inode};
  }

  int fd = -1;
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// What the readers keep of each head: the first `head_size` bytes (at most kHeadAheadSize) are
// read, of which the stretches that `stretches` names are kept (all that the file filled
// without).
struct HeadsKept {
  std::size_t head_size = kHeadAheadSize;
  HeadStretchesOf stretches = nullptr;
};

// A head read ahead, and checked: the file as it was when it was read (and still is), and what
// was kept of its head (for UnpackHeadStretches) of which the file filled `filled` bytes. Valid
// as long as the heads it came from.
struct HostHeadAhead {
  HostFileIdentity identity;
  std::span<const unsigned char> kept;
  std::size_t filled = 0;
};

// Whether the readers go on once they have read the heads (to check them against their files
// when the caller begins to take them) or stop.
enum class AfterHeadsRead : std::uint8_t { ReadersGoOn, ReadersStop };

class HostHeadsAhead {
 public:
  // Readers for up to `capacity` heads of files in `directory`. Nothing where no worker can run
  // (one CPU, no descriptors to spare, no memory) or the directory cannot be opened again.
  static std::unique_ptr<HostHeadsAhead> Start(HeadsDirectory directory, HeadsKept kept,
                                               std::size_t capacity);
  // Stops the readers; heads not read by then are never read.
  ~HostHeadsAhead();
  HostHeadsAhead(const HostHeadsAhead&) = delete;
  HostHeadsAhead& operator=(const HostHeadsAhead&) = delete;

  // Queues the head of `name` (zero-terminated; it must stay where it is as long as the readers
  // do) as the next slot, 0 first; false once the capacity is reached, a head was taken, or
  // memory is short.
  bool Queue(const char* name);
  // Nothing more will be queued.
  void Close();
  // The head of `slot`, once read, and checked after the caller first took a head: the name
  // still leads to the same file, unchanged. Nothing when it was not read ahead, its file is
  // no longer what it was, or a reader is still at its batch (the caller reads it sooner
  // itself). The caller's checks go through `directory_fd`, its own descriptor of the
  // directory. The first Take sets the readers to checking the heads read before it.
  std::optional<HostHeadAhead> Take(std::size_t slot, int directory_fd);

  // Test seam: waits until the heads queued are read (reading here those no reader began),
  // then lets the readers go on or stops them; how many heads were read.
  std::size_t AwaitRead(AfterHeadsRead after);

  struct Shared;

 private:
  explicit HostHeadsAhead(std::unique_ptr<Shared> shared);

  std::unique_ptr<Shared> shared_;
};

}  // namespace kirvo
