#include "host/head_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "host/file_descriptor.hpp"
#include "host/worker_threads.hpp"

namespace kirvo {
namespace {

// Three readers kept a directory's heads coming from a cold disk or a slow file system; more
// only added threads.
constexpr std::size_t kMostReaders = 3;
// A head read from the page cache takes a few microseconds; one from the disk, far more.
constexpr std::int64_t kSlowReadNs = 30'000;
constexpr std::uint32_t kReadsBeforeJudging = 8;
// Heads queued and not yet begun that say the readers do not keep up.
constexpr std::uint32_t kBehind = 128;
// Slots come in chunks, so that memory follows the heads queued.
constexpr std::size_t kSlotsPerChunk = 256;
// What one reader holds open at a time while it reads a head (see OpenFileAt).
constexpr std::size_t kDescriptorsPerReader = 2;

// A slot is queued, then read (or not), then, once the caller has begun to take heads, checked
// against its file as the file is by then: still the same and unchanged, or stale.
enum SlotState : std::uint32_t {
  kQueued,
  kReading,
  kRead,
  kNotRead,
  kLeft,  // taken by the caller before a reader began it
  kChecking,
  kChecked,
  kStale,
};

struct Slot {
  std::atomic<std::uint32_t> state{kQueued};
  const char* name = nullptr;
  HostHeadAhead head;
};

}  // namespace

struct HostHeadReaders::Shared {
  FileDescriptor directory;
  std::size_t capacity = 0;
  std::size_t head_size = 0;
  std::size_t most_readers = 1;
  // Written by Queue before the slots in them are published, read by the readers after.
  std::vector<std::unique_ptr<Slot[]>> chunks;
  std::atomic<std::uint32_t> queued{0};
  std::atomic<std::uint32_t> next{0};
  // Set by the first Take: from then on the readers check the heads they have read.
  std::atomic<bool> checking{false};
  std::atomic<std::uint32_t> next_check{0};
  // Readers with nothing to do wait on `work`, a caller waiting for a slot on `settled`; what
  // they wait for is in the atomics, changed before the mutex is taken to notify, so that no
  // notification is lost.
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable settled;
  std::atomic<bool> closed{false};
  std::atomic<bool> stopping{false};
  std::atomic<std::int64_t> read_ns{0};
  std::atomic<std::uint32_t> reads{0};
  // The caller's thread only.
  std::uint32_t judged_at = 0;
  std::unique_ptr<HostThreads> threads;

  Slot& SlotAt(std::size_t slot) const {
    return chunks[slot / kSlotsPerChunk][slot % kSlotsPerChunk];
  }

  void Wake() {
    { const std::lock_guard<std::mutex> lock(mutex); }
    work.notify_all();
  }

  void Settled(Slot& slot, std::uint32_t state) {
    slot.state.store(state, std::memory_order_release);
    { const std::lock_guard<std::mutex> lock(mutex); }
    settled.notify_all();
  }

  // Waits while the slot is in `state` (being read or checked by someone else).
  void AwaitChange(Slot& slot, std::uint32_t state) {
    std::unique_lock<std::mutex> lock(mutex);
    settled.wait(lock, [&] { return slot.state.load(std::memory_order_acquire) != state; });
  }

  // Whether a reader has something to do, or is to end.
  bool WorthWaking() const {
    const std::uint32_t ready = queued.load(std::memory_order_acquire);
    return stopping.load(std::memory_order_acquire) ||
           next.load(std::memory_order_acquire) < ready || checking.load(std::memory_order_acquire);
  }

  void ReadSlot(std::size_t number) {
    Slot& slot = SlotAt(number);
    std::uint32_t expected = kQueued;
    if (!slot.state.compare_exchange_strong(expected, kReading, std::memory_order_acq_rel)) return;
    const auto start = std::chrono::steady_clock::now();
    bool read = false;
    HostResult<HostOpenedFile> opened = OpenFileAt(directory.Get(), slot.name);
    if (opened.Ok() && opened.Value().type == HostFileType::Regular) {
      const HostResult<std::size_t> filled =
          ReadFileHead(opened.Value(), std::span<unsigned char>(slot.head.bytes.data(), head_size));
      if (filled.Ok()) {
        slot.head.filled = filled.Value();
        slot.head.identity = opened.Value().identity;
        read = true;
      }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    read_ns.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(),
                      std::memory_order_relaxed);
    reads.fetch_add(1, std::memory_order_release);
    Settled(slot, read ? kRead : kNotRead);
  }

  // Checks a head read against its file as the file is now, when no one else is at it.
  void CheckSlot(Slot& slot, std::uint32_t from) {
    if (!slot.state.compare_exchange_strong(from, kChecking, std::memory_order_acq_rel)) return;
    const HostResult<HostFileIdentity> now = FileIdentityAt(directory.Get(), slot.name);
    const bool same = now.Ok() && now.Value() == slot.head.identity;
    Settled(slot, same ? kChecked : kStale);
  }

  void Run() {
    for (;;) {
      if (stopping.load(std::memory_order_acquire)) return;
      const std::uint32_t ready = queued.load(std::memory_order_acquire);
      std::uint32_t slot = next.load(std::memory_order_relaxed);
      if (slot < ready) {
        if (next.compare_exchange_weak(slot, slot + 1, std::memory_order_acq_rel)) ReadSlot(slot);
        continue;
      }
      if (checking.load(std::memory_order_acquire)) {
        std::uint32_t check = next_check.load(std::memory_order_relaxed);
        if (check >= ready) return;
        if (next_check.compare_exchange_weak(check, check + 1, std::memory_order_acq_rel)) {
          CheckSlot(SlotAt(check), kRead);
        }
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex);
      work.wait(lock, [this] { return WorthWaking(); });
    }
  }

  // One more reader; false when the host has no thread to spare.
  bool Spawn() { return threads->Add(); }
};

std::unique_ptr<HostHeadReaders> HostHeadReaders::Start(int directory_fd, std::size_t capacity,
                                                        std::size_t head_size) {
  if (capacity == 0 || head_size == 0 || head_size > kHeadAheadSize) return nullptr;
  // The other half stays with the caller. The readers need one for the directory, and two
  // each: a file is looked at as an inode before it is opened for reading.
  const std::size_t budget = HostDescriptorsLeft() / 2;
  if (budget < 1 + kDescriptorsPerReader) return nullptr;
  std::unique_ptr<Shared> shared;
  try {
    shared = std::make_unique<Shared>();
    shared->chunks.resize((capacity + kSlotsPerChunk - 1) / kSlotsPerChunk);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  shared->directory = FileDescriptor(::fcntl(directory_fd, F_DUPFD_CLOEXEC, 0));
  if (!shared->directory.IsOpen()) return nullptr;
  shared->capacity = capacity;
  shared->head_size = head_size;
  shared->most_readers = std::min(kMostReaders, (budget - 1) / kDescriptorsPerReader);
  Shared* const readers = shared.get();
  try {
    shared->threads =
        std::make_unique<HostThreads>([readers] { readers->Run(); }, shared->most_readers);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!shared->Spawn()) return nullptr;
  return std::unique_ptr<HostHeadReaders>(new HostHeadReaders(std::move(shared)));
}

HostHeadReaders::HostHeadReaders(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

HostHeadReaders::~HostHeadReaders() {
  shared_->stopping.store(true, std::memory_order_release);
  shared_->Wake();
  shared_->threads.reset();  // joins them
}

bool HostHeadReaders::Queue(const char* name) {
  Shared& shared = *shared_;
  const std::uint32_t slot = shared.queued.load(std::memory_order_relaxed);
  if (slot >= shared.capacity || shared.closed.load(std::memory_order_relaxed)) return false;
  std::unique_ptr<Slot[]>& chunk = shared.chunks[slot / kSlotsPerChunk];
  if (!chunk) {
    chunk.reset(new (std::nothrow) Slot[kSlotsPerChunk]);
    if (!chunk) return false;
  }
  chunk[slot % kSlotsPerChunk].name = name;
  shared.queued.store(slot + 1, std::memory_order_release);
  shared.Wake();

  // Slow heads (a cold disk, a file system far away), or more of them than the readers keep
  // up with, get more readers.
  const std::uint32_t reads = shared.reads.load(std::memory_order_acquire);
  if (shared.threads->Count() < shared.most_readers &&
      reads >= shared.judged_at + kReadsBeforeJudging) {
    shared.judged_at = reads;
    const bool slow = shared.read_ns.load(std::memory_order_relaxed) / reads > kSlowReadNs;
    const bool behind = slot + 1 - shared.next.load(std::memory_order_relaxed) > kBehind;
    if (slow || behind) shared.Spawn();
  }
  return true;
}

void HostHeadReaders::Close() {
  shared_->closed.store(true, std::memory_order_release);
  shared_->Wake();
}

const HostHeadAhead* HostHeadReaders::Take(std::size_t number) {
  Shared& shared = *shared_;
  if (number >= shared.queued.load(std::memory_order_acquire)) return nullptr;
  if (!shared.checking.load(std::memory_order_relaxed)) {
    // The caller has begun: every head is checked from now on, by as many readers as may run.
    shared.checking.store(true, std::memory_order_release);
    while (shared.Spawn()) {
    }
    shared.Wake();
  }
  Slot& slot = shared.SlotAt(number);
  std::uint32_t state = kQueued;
  if (slot.state.compare_exchange_strong(state, kLeft, std::memory_order_acq_rel)) return nullptr;
  for (;;) {
    switch (state) {
      case kReading:
      case kChecking:
        shared.AwaitChange(slot, state);
        break;
      case kRead:
        shared.CheckSlot(slot, kRead);  // no reader has come to it yet
        break;
      case kChecked:
        return &slot.head;
      default:
        return nullptr;
    }
    state = slot.state.load(std::memory_order_acquire);
  }
}

std::size_t HostHeadReaders::AwaitAll() {
  const std::uint32_t queued = shared_->queued.load(std::memory_order_acquire);
  std::size_t read = 0;
  for (std::uint32_t number = 0; number < queued; ++number) {
    Slot& slot = shared_->SlotAt(number);
    for (std::uint32_t state = slot.state.load(std::memory_order_acquire);;
         state = slot.state.load(std::memory_order_acquire)) {
      if (state != kQueued && state != kReading) {
        if (state != kNotRead && state != kLeft) ++read;
        break;
      }
      shared_->AwaitChange(slot, state);
    }
  }
  return read;
}

}  // namespace kirvo
