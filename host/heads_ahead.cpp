#include "host/heads_ahead.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <new>
#include <vector>

#include "host/file_descriptor.hpp"
#include "host/work_queue.hpp"

namespace kirvo {
namespace {

// Heads read as one job: enough to pay for handing it over, few enough that the readers begin
// while the directory is still being read.
constexpr std::size_t kHeadsPerBatch = 32;
// What is kept of a head whose reader names its stretches, for a macro with a description of
// a usual length. The heads of this many batches share the room made for them, so that a batch
// of long descriptions takes what one of short ones leaves; a head that finds no room left is
// left to the caller.
constexpr std::size_t kKeptPerHead = 64;
constexpr std::size_t kBatchesPerRoom = 8;
// The most a head keeps: all of it, and the offset and length of every stretch.
constexpr std::size_t kMostKeptOfAHead = kHeadAheadSize + 2 * kMostHeadStretches;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
// A head's place in its room is 16 bits.
static_assert(kBatchesPerRoom * kHeadsPerBatch * (kHeadAheadSize + 2) <= 65536);

// Makes room for one more element, growing as push_back would, so that what comes after it
// cannot fail.
template <typename T>
void RoomForOne(std::vector<T>& items) {
  if (items.size() == items.capacity()) items.reserve(std::max<std::size_t>(8, 2 * items.size()));
}

// Room for what is kept of the heads of a few batches, made on the caller's thread (a reader
// that allocates nothing needs no memory pool of its own) and handed out to the readers as they
// keep heads, one after another: only what is used of it is ever touched.
class KeptRoom {
 public:
  explicit KeptRoom(std::size_t size)
      : bytes_(std::make_unique_for_overwrite<unsigned char[]>(size)), size_(size) {}

  // Where `length` bytes may go, or nothing when the room is full.
  unsigned char* Claim(std::size_t length) {
    const std::size_t at = used_.fetch_add(length, std::memory_order_relaxed);
    if (at + length > size_) return nullptr;
    return bytes_.get() + at;
  }
  const unsigned char* Bytes() const { return bytes_.get(); }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t size_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace

class HostHeadBatch;

struct HostHeadsAhead::Shared {
  Shared(HeadsDirectory directory_where, HeadsKept what_kept, std::size_t most, std::size_t batches)
      : where(std::move(directory_where)),
        kept(what_kept),
        capacity(most),
        kept_per_room(kBatchesPerRoom * kHeadsPerBatch *
                      (kept.stretches != nullptr ? kKeptPerHead : kept.head_size + 2)),
        queue(WorkLimits{
            kMostWorkThreads, 2 * batches, std::numeric_limits<std::size_t>::max(), 3, 2,
            where.fd >= 0 ? HostThreadTable::Shared : HostThreadTable::OwnWherePossible}) {}
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // The directory as a job on `seat` reaches it.
  HostResult<int> DirectoryFor(WorkSeat& seat) {
    if (directory.IsOpen()) return directory.Get();
    return seat.DirectoryAt(where.path, where.device, where.inode);
  }

  HeadsDirectory where;
  // The readers' own descriptor of an open directory, in the table they share with the caller.
  FileDescriptor directory;
  HeadsKept kept;
  std::size_t capacity = 0;
  std::size_t kept_per_room = 0;
  // Set when the caller takes its first head: heads read from then on need no check.
  std::atomic<bool> taking{false};
  std::size_t queued = 0;
  WorkQueue queue;
  std::vector<std::unique_ptr<KeptRoom>> rooms;  // the n-th for batches n * kBatchesPerRoom on
  std::vector<std::unique_ptr<HostHeadBatch>> batches;
  std::vector<WorkTicket> tickets;  // by batch, once taken
};

// Heads of a stretch of the directory's files, in the order they were queued, read as one job.
// Once the caller takes its first head, a second job checks those read before that against
// their files as they are by then; the caller checks any it comes to first itself, head by head.
class HostHeadBatch final : public WorkJob {
  enum class HeadState : std::uint8_t { NotRead, ReadBeforeTake, Checking, Current, Stale };
  // Where a head's kept bytes lie in its batch's room, and how many bytes its file filled.
  struct Kept {
    std::uint16_t at = 0;
    std::uint8_t size = 0;
    std::uint8_t filled = 0;
  };

  // The file a head was read from, as it was then: what HostFileIdentity holds, less what is
  // known without it (a regular file, on the batch's device) and what takes fewer bytes (the
  // modification time's nanoseconds within its second, a size below 4 GiB).
  bool Keep(std::size_t number, const HostFileIdentity& identity) {
    if (identity.type != HostFileType::Regular ||
        identity.size > std::numeric_limits<std::uint32_t>::max()) {
      return false;
    }
    const std::uint64_t nanoseconds =
        static_cast<std::uint64_t>(identity.modified_ns) -
        static_cast<std::uint64_t>(identity.modified_seconds) * kNanosecondsPerSecond;
    if (nanoseconds >= kNanosecondsPerSecond) return false;
    if (!device_known_) {
      device_ = identity.device;
      device_known_ = true;
    } else if (identity.device != device_) {
      return false;  // a file mounted over its name, say: the caller reads it
    }
    inodes_[number] = identity.inode;
    changed_ns_[number] = identity.changed_ns;
    modified_seconds_[number] = identity.modified_seconds;
    modified_nanoseconds_[number] = static_cast<std::uint32_t>(nanoseconds);
    sizes_[number] = static_cast<std::uint32_t>(identity.size);
    return true;
  }
  HostFileIdentity IdentityOf(std::size_t number) const {
    const std::int64_t seconds = modified_seconds_[number];
    return HostFileIdentity{
        HostFileType::Regular,
        device_,
        inodes_[number],
        sizes_[number],
        static_cast<std::int64_t>(static_cast<std::uint64_t>(seconds) * kNanosecondsPerSecond +
                                  modified_nanoseconds_[number]),
        changed_ns_[number],
        seconds};
  }

  // Checks a head read before the first take against its file now, unless someone else is at
  // it or was.
  void Check(std::size_t number, int directory_fd) {
    std::atomic<HeadState>& state = states_[number];
    HeadState expected = HeadState::ReadBeforeTake;
    if (!state.compare_exchange_strong(expected, HeadState::Checking, std::memory_order_acquire)) {
      return;
    }
    const HostResult<HostFileIdentity> now = FileIdentityAt(directory_fd, names_[number]);
    state.store(
        now.Ok() && now.Value() == IdentityOf(number) ? HeadState::Current : HeadState::Stale,
        std::memory_order_release);
    state.notify_all();
  }

 public:
  HostHeadBatch(HostHeadsAhead::Shared& shared, std::uint32_t number, KeptRoom& room)
      : WorkJob(WorkPlace{0, number}), check_(*this, number), shared_(shared), room_(room) {}

  // While the directory is read, before the batch is queued.
  void Add(const char* name) { names_[count_++] = name; }
  bool Full() const { return count_ == kHeadsPerBatch; }
  WorkJob& CheckJob() { return check_; }

  void Run(WorkSeat& seat) noexcept override {
    // Read after this, a head is read after the caller began to take them.
    const HeadState read_as = shared_.taking.load(std::memory_order_acquire)
                                  ? HeadState::Current
                                  : HeadState::ReadBeforeTake;
    const HostResult<int> fd = shared_.DirectoryFor(seat);
    if (fd.Ok()) {
      for (std::size_t i = 0; i < count_; ++i) Read(i, fd.Value(), seat.Route(), read_as);
    }  // else every head is left to the caller
    read_.store(true, std::memory_order_release);
  }
  std::size_t Bytes() const override {
    return sizeof(*this) + shared_.kept_per_room / kBatchesPerRoom;
  }

  // The caller's, once it holds the batch's ticket: the head, once checked.
  std::optional<HostHeadAhead> Take(std::size_t number, int directory_fd) {
    Check(number, directory_fd);
    std::atomic<HeadState>& head_state = states_[number];
    HeadState state = head_state.load(std::memory_order_acquire);
    for (; state == HeadState::Checking; state = head_state.load(std::memory_order_acquire)) {
      head_state.wait(state, std::memory_order_acquire);  // a reader is at it
    }
    if (state != HeadState::Current) return std::nullopt;
    const Kept& kept = kept_[number];
    return HostHeadAhead{IdentityOf(number),
                         std::span<const unsigned char>(room_.Bytes() + kept.at, kept.size),
                         kept.filled};
  }
  // How many heads were read; the caller's, once the batch is done.
  std::size_t HeadsRead() const {
    return static_cast<std::size_t>(std::count_if(
        states_.begin(), states_.begin() + static_cast<std::ptrdiff_t>(count_),
        [](const std::atomic<HeadState>& state) { return state.load() != HeadState::NotRead; }));
  }

 private:
  // The check of the heads read before the caller began to take them, by a reader.
  class Recheck final : public WorkJob {
   public:
    Recheck(HostHeadBatch& batch, std::uint32_t number)
        : WorkJob(WorkPlace{1, number}), batch_(batch) {}
    void Run(WorkSeat& seat) noexcept override {
      // A reading still going on is not waited for: the caller checks what it read.
      if (!batch_.read_.load(std::memory_order_acquire)) return;
      const HostResult<int> fd = batch_.shared_.DirectoryFor(seat);
      if (!fd.Ok()) return;
      for (std::size_t i = 0; i < batch_.count_; ++i) batch_.Check(i, fd.Value());
    }

   private:
    HostHeadBatch& batch_;
  };

  void Read(std::size_t number, int directory_fd, const HostReopenRoute& route, HeadState read_as) {
    HostResult<HostOpenedFile> opened = OpenFileAt(directory_fd, names_[number], route);
    if (!opened.Ok() || opened.Value().type != HostFileType::Regular) return;
    std::array<unsigned char, kHeadAheadSize> bytes{};
    const std::span<unsigned char> read(bytes.data(), shared_.kept.head_size);
    const HostResult<std::size_t> filled = ReadFileHead(opened.Value(), read);
    if (!filled.Ok()) return;
    std::array<unsigned char, kMostKeptOfAHead> kept;
    const std::optional<std::size_t> packed =
        PackHeadStretches(read, filled.Value(), shared_.kept.stretches, kept);
    if (!packed) return;
    if (!Keep(number, opened.Value().identity)) return;
    unsigned char* const into = room_.Claim(*packed);
    if (into == nullptr) return;  // the caller reads it
    std::copy_n(kept.begin(), *packed, into);
    kept_[number] =
        Kept{static_cast<std::uint16_t>(into - room_.Bytes()), static_cast<std::uint8_t>(*packed),
             static_cast<std::uint8_t>(filled.Value())};
    states_[number].store(read_as, std::memory_order_relaxed);  // published by read_
  }

  Recheck check_;
  HostHeadsAhead::Shared& shared_;
  // Field by field, so that no head pads its fields out: 8 + 8 + 8 + 8 + 4 + 4 + 4 + 1 bytes
  // a head. Written only when the head is queued or read.
  std::array<const char*, kHeadsPerBatch> names_;
  std::array<std::uint64_t, kHeadsPerBatch> inodes_;
  std::array<std::int64_t, kHeadsPerBatch> changed_ns_;
  std::array<std::int64_t, kHeadsPerBatch> modified_seconds_;
  std::array<std::uint32_t, kHeadsPerBatch> modified_nanoseconds_;
  std::array<std::uint32_t, kHeadsPerBatch> sizes_;
  std::array<Kept, kHeadsPerBatch> kept_;
  // Set by the reading, then, once read before the first take, by whoever checks it first.
  std::array<std::atomic<HeadState>, kHeadsPerBatch> states_{};
  std::size_t count_ = 0;
  // The device of the heads kept, the first one's.
  std::uint64_t device_ = 0;
  bool device_known_ = false;
  KeptRoom& room_;
  // Set once the heads are read: the check may begin.
  std::atomic<bool> read_{false};
};

// The readers stop before the batches they read go.
HostHeadsAhead::Shared::~Shared() {
  tickets.clear();
  queue.Stop();
}

std::unique_ptr<HostHeadsAhead> HostHeadsAhead::Start(HeadsDirectory directory, HeadsKept kept,
                                                      std::size_t capacity) {
  if (capacity == 0 || kept.head_size == 0 || kept.head_size > kHeadAheadSize) return nullptr;
  const std::size_t batches = (capacity + kHeadsPerBatch - 1) / kHeadsPerBatch;
  std::unique_ptr<Shared> shared;
  try {
    const int directory_fd = directory.fd;
    shared = std::make_unique<Shared>(std::move(directory), kept, capacity, batches);
    if (!shared->queue.Threaded()) return nullptr;
    shared->batches.reserve(std::min<std::size_t>(batches, 128));
    shared->tickets.reserve(std::min<std::size_t>(batches, 128));
    if (directory_fd >= 0) {
      HostResult<FileDescriptor> opened = OpenHostFile(directory_fd, ".", OpenFor::Directory);
      if (!opened.Ok()) return nullptr;
      shared->directory = std::move(opened).Value();
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return std::unique_ptr<HostHeadsAhead>(new HostHeadsAhead(std::move(shared)));
}

HostHeadsAhead::HostHeadsAhead(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

HostHeadsAhead::~HostHeadsAhead() = default;

bool HostHeadsAhead::Queue(const char* name) {
  Shared& shared = *shared_;
  if (shared.queued >= shared.capacity || shared.taking.load(std::memory_order_relaxed)) {
    return false;
  }
  if (shared.batches.empty() || shared.batches.back()->Full()) {
    try {
      if (shared.batches.size() % kBatchesPerRoom == 0) {
        RoomForOne(shared.rooms);
        shared.rooms.push_back(std::make_unique<KeptRoom>(shared.kept_per_room));
      }
      auto batch = std::make_unique<HostHeadBatch>(
          shared, static_cast<std::uint32_t>(shared.batches.size()), *shared.rooms.back());
      RoomForOne(shared.batches);
      RoomForOne(shared.tickets);
      if (!shared.batches.empty()) shared.queue.Queue(*shared.batches.back());
      shared.batches.push_back(std::move(batch));
      shared.tickets.emplace_back();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  shared.batches.back()->Add(name);
  ++shared.queued;
  return true;
}

void HostHeadsAhead::Close() {
  if (!shared_->batches.empty()) shared_->queue.Queue(*shared_->batches.back());
}

std::optional<HostHeadAhead> HostHeadsAhead::Take(std::size_t slot, int directory_fd) {
  Shared& shared = *shared_;
  if (slot >= shared.queued) return std::nullopt;
  if (!shared.taking.load(std::memory_order_relaxed)) {
    // Heads read before now are checked from now on, by the readers, batch by batch, and by
    // the caller where it comes first.
    shared.taking.store(true, std::memory_order_release);
    try {
      std::vector<WorkJob*> checks;
      checks.reserve(shared.batches.size());
      for (const std::unique_ptr<HostHeadBatch>& batch : shared.batches) {
        checks.push_back(&batch->CheckJob());
      }
      shared.queue.Queue(checks);
    } catch (const std::bad_alloc&) {
      // The caller checks them all.
    }
  }
  HostHeadBatch& batch = *shared.batches[slot / kHeadsPerBatch];
  WorkTicket& ticket = shared.tickets[slot / kHeadsPerBatch];
  // A batch still being read is not waited for: this one head is read as if none were read
  // ahead, sooner than the rest of the batch.
  if (!ticket.Holds()) ticket = shared.queue.TakeIfDone(batch);
  if (!ticket.Holds()) return std::nullopt;
  return batch.Take(slot % kHeadsPerBatch, directory_fd);
}

std::size_t HostHeadsAhead::AwaitRead(AfterHeadsRead after) {
  Shared& shared = *shared_;
  shared.queue.AwaitAll();
  if (after == AfterHeadsRead::ReadersStop) shared.queue.Stop();
  std::size_t read = 0;
  for (const std::unique_ptr<HostHeadBatch>& batch : shared.batches) read += batch->HeadsRead();
  return read;
}

}  // namespace kirvo
