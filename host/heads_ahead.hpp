// Heads of the files of one open directory, read ahead on the read-ahead engine's workers while
// the caller goes on (reading the rest of the directory, say). Only what went well is kept: a
// file that cannot be opened or read, or is no regular file, is left to the caller's own read,
// which then meets whatever the file is by then.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "host/file_head.hpp"

namespace kirvo {

inline constexpr std::size_t kHeadAheadSize = 128;

// The first bytes of a regular file, read ahead, and the file as it was when they were read.
struct HostHeadAhead {
  HostFileIdentity identity;
  std::size_t filled = 0;
  std::array<unsigned char, kHeadAheadSize> bytes{};  // zero padded
};

class HostHeadsAhead {
 public:
  // Heads of files in the directory open as `directory_fd` (which the readers open again for
  // themselves), for up to `capacity` heads of `head_size` (at most kHeadAheadSize) bytes.
  // Nothing where no worker can run (one CPU, no descriptors to spare, no memory).
  static std::unique_ptr<HostHeadsAhead> Start(int directory_fd, std::size_t capacity,
                                               std::size_t head_size);
  // Stops the readers; heads not read by then are never read.
  ~HostHeadsAhead();
  HostHeadsAhead(const HostHeadsAhead&) = delete;
  HostHeadsAhead& operator=(const HostHeadsAhead&) = delete;

  // Queues the head of `name` (zero-terminated; it must stay where it is as long as the readers
  // do) as the next slot, 0 first; false when the capacity is reached or memory is short.
  bool Queue(const char* name);
  // Nothing more will be queued.
  void Close();
  // The head of `slot`, once read, and checked after the caller first took a head: the name
  // still leads to the same file, unchanged. Nothing when it was not read ahead, its file is
  // no longer what it was, or a reader is still at its batch (the caller reads it sooner
  // itself). The first Take sets the readers to checking the heads read before it.
  const HostHeadAhead* Take(std::size_t slot);

  struct Shared;

 private:
  explicit HostHeadsAhead(std::unique_ptr<Shared> shared);

  std::unique_ptr<Shared> shared_;
};

}  // namespace kirvo
