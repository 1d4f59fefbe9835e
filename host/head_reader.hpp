// Heads of files read ahead on a few threads of their own, while the caller goes on (reading
// the rest of the directory, say). Only what went well is kept: a file that cannot be opened or
// read, or is no regular file, is left to the caller's own read, which then meets whatever the
// file is by then.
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

class HostHeadReaders {
 public:
  // Readers of files in the directory open as `directory_fd` (which they take a descriptor of
  // their own for), for up to `capacity` heads of `head_size` (at most kHeadAheadSize) bytes.
  // Nothing when the host cannot spare the descriptors or a thread: the readers never hold
  // more descriptors than half of what the descriptor limit leaves, and they are a few at most.
  static std::unique_ptr<HostHeadReaders> Start(int directory_fd, std::size_t capacity,
                                                std::size_t head_size);
  // Stops the readers at once; heads not read by then are never read.
  ~HostHeadReaders();
  HostHeadReaders(const HostHeadReaders&) = delete;
  HostHeadReaders& operator=(const HostHeadReaders&) = delete;

  // Queues the head of `name` (zero-terminated; it must stay where it is as long as the readers
  // do) as the next slot, 0 first; false when the capacity is reached or memory is short.
  bool Queue(const char* name);
  // Nothing more will be queued.
  void Close();
  // The head of `slot`, once read, and checked after the caller first took a head: the name
  // still leads to the same file, unchanged (its identity as when the head was read). Nothing
  // when it was not read ahead (failed, or left) or its file is no longer what it was. A head
  // that no reader has begun is not waited for: it is left to the caller. The first Take sets
  // the readers to checking the heads they read, so that most are checked by the time they
  // are taken.
  const HostHeadAhead* Take(std::size_t slot);

  // Test seam: waits until every queued head has been dealt with; how many were read.
  std::size_t AwaitAll();

  struct Shared;

 private:
  explicit HostHeadReaders(std::unique_ptr<Shared> shared);

  std::unique_ptr<Shared> shared_;
};

}  // namespace kirvo
