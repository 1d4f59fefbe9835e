#include "host/heads_ahead.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "host/file_descriptor.hpp"
#include "host/work_queue.hpp"

namespace kirvo {
namespace {

// Heads read as one job: enough to pay for handing it over, few enough that the readers begin
// while the directory is still being read.
constexpr std::size_t kHeadsPerBatch = 32;

}  // namespace

class HostHeadBatch;

struct HostHeadsAhead::Shared {
  explicit Shared(std::size_t batches)
      : queue(WorkLimits{kMostWorkThreads, 2 * batches, std::numeric_limits<std::size_t>::max(), 3,
                         2, HostThreadTable::Shared}) {}
  ~Shared();

  // The readers' own descriptor of the directory, in the table they share with the caller.
  FileDescriptor directory;
  std::size_t capacity = 0;
  std::size_t head_size = 0;
  std::atomic<bool> taking{false};
  std::size_t queued = 0;
  WorkQueue queue;
  std::vector<std::unique_ptr<HostHeadBatch>> batches;
  std::vector<WorkTicket> tickets;
};

class HostHeadBatch final : public WorkJob {
  enum class HeadState : std::uint8_t { NotRead, ReadBeforeTake, Checking, Current, Stale };
  struct Slot {
    const char* name = nullptr;
    std::atomic<HeadState> state{HeadState::NotRead};
    HostHeadAhead head;
  };

  // Checks a head read before the first Take against its file now, unless someone else is at
  // it or was.
  static void Check(Slot& slot, int directory_fd) {
    HeadState expected = HeadState::ReadBeforeTake;
    if (!slot.state.compare_exchange_strong(expected, HeadState::Checking,
                                            std::memory_order_acquire)) {
      return;
    }
    const HostResult<HostFileIdentity> now = FileIdentityAt(directory_fd, slot.name);
    slot.state.store(
        now.Ok() && now.Value() == slot.head.identity ? HeadState::Current : HeadState::Stale,
        std::memory_order_release);
    slot.state.notify_all();
  }

 public:
  HostHeadBatch(HostHeadsAhead::Shared& shared, std::uint32_t number)
      : WorkJob(WorkPlace{0, number}), check_(*this, number), shared_(shared) {}

  void Add(const char* name) { slots_[count_++].name = name; }
  bool Full() const { return count_ == kHeadsPerBatch; }
  WorkJob& CheckJob() { return check_; }

  void Run(WorkSeat& seat) noexcept override {
    const HeadState read_as = shared_.taking.load(std::memory_order_acquire)
                                  ? HeadState::Current
                                  : HeadState::ReadBeforeTake;
    for (std::size_t i = 0; i < count_; ++i) Read(slots_[i], seat.Route(), read_as);
    read_.store(true, std::memory_order_release);
  }
  std::size_t Bytes() const override { return sizeof(*this); }

  // The caller's, once it holds the batch's ticket.
  const HostHeadAhead* Take(std::size_t number) {
    Slot& slot = slots_[number];
    Check(slot, shared_.directory.Get());
    HeadState state = slot.state.load(std::memory_order_acquire);
    for (; state == HeadState::Checking; state = slot.state.load(std::memory_order_acquire)) {
      slot.state.wait(state, std::memory_order_acquire);
    }
    return state == HeadState::Current ? &slot.head : nullptr;
  }

 private:
  class Recheck final : public WorkJob {
   public:
    Recheck(HostHeadBatch& batch, std::uint32_t number)
        : WorkJob(WorkPlace{1, number}), batch_(batch) {}
    void Run(WorkSeat&) noexcept override {
      // A reading still going on is not waited for: the caller checks what it read.
      if (!batch_.read_.load(std::memory_order_acquire)) return;
      for (std::size_t i = 0; i < batch_.count_; ++i) {
        Check(batch_.slots_[i], batch_.shared_.directory.Get());
      }
    }

   private:
    HostHeadBatch& batch_;
  };

  void Read(Slot& slot, const HostReopenRoute& route, HeadState read_as) {
    HostResult<HostOpenedFile> opened = OpenFileAt(shared_.directory.Get(), slot.name, route);
    if (!opened.Ok() || opened.Value().type != HostFileType::Regular) return;
    const HostResult<std::size_t> filled = ReadFileHead(
        opened.Value(), std::span<unsigned char>(slot.head.bytes.data(), shared_.head_size));
    if (!filled.Ok()) return;
    slot.head.filled = filled.Value();
    slot.head.identity = opened.Value().identity;
    slot.state.store(read_as, std::memory_order_relaxed);  // published by read_
  }

  Recheck check_;
  HostHeadsAhead::Shared& shared_;
  std::array<Slot, kHeadsPerBatch> slots_;
  std::size_t count_ = 0;
  std::atomic<bool> read_{false};
};

// The readers stop before the batches they read go.
HostHeadsAhead::Shared::~Shared() {
  tickets.clear();
  queue.Stop();
}

std::unique_ptr<HostHeadsAhead> HostHeadsAhead::Start(int directory_fd, std::size_t capacity,
                                                      std::size_t head_size) {
  if (capacity == 0 || head_size == 0 || head_size > kHeadAheadSize) return nullptr;
  const std::size_t batches = (capacity + kHeadsPerBatch - 1) / kHeadsPerBatch;
  std::unique_ptr<Shared> shared;
  try {
    shared = std::make_unique<Shared>(batches);
    if (!shared->queue.Threaded()) return nullptr;
    shared->batches.reserve(std::min<std::size_t>(batches, 128));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  HostResult<FileDescriptor> directory = OpenHostFile(directory_fd, ".", OpenFor::Directory);
  if (!directory.Ok()) return nullptr;
  shared->directory = std::move(directory).Value();
  shared->capacity = capacity;
  shared->head_size = head_size;
  return std::unique_ptr<HostHeadsAhead>(new HostHeadsAhead(std::move(shared)));
}

HostHeadsAhead::HostHeadsAhead(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

HostHeadsAhead::~HostHeadsAhead() = default;

bool HostHeadsAhead::Queue(const char* name) {
  Shared& shared = *shared_;
  if (shared.queued >= shared.capacity || shared.taking.load(std::memory_order_relaxed)) {
    return false;
  }
  try {
    if (shared.batches.empty() || shared.batches.back()->Full()) {
      if (!shared.batches.empty()) shared.queue.Queue(*shared.batches.back());
      shared.batches.push_back(std::make_unique<HostHeadBatch>(
          shared, static_cast<std::uint32_t>(shared.batches.size())));
      shared.tickets.emplace_back();
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  shared.batches.back()->Add(name);
  ++shared.queued;
  return true;
}

void HostHeadsAhead::Close() {
  if (!shared_->batches.empty()) shared_->queue.Queue(*shared_->batches.back());
}

const HostHeadAhead* HostHeadsAhead::Take(std::size_t number) {
  Shared& shared = *shared_;
  if (number >= shared.queued) return nullptr;
  if (!shared.taking.load(std::memory_order_relaxed)) {
    // Heads read before now are checked from now on, by the readers and by the caller.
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
  HostHeadBatch& batch = *shared.batches[number / kHeadsPerBatch];
  WorkTicket& ticket = shared.tickets[number / kHeadsPerBatch];
  if (!ticket.Holds()) ticket = shared.queue.TakeIfDone(batch);
  if (!ticket.Holds()) return nullptr;
  return batch.Take(number % kHeadsPerBatch);
}

}  // namespace kirvo
