#include "host/work_queue.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include "host/directory_stream.hpp"
#include "host/file_system.hpp"
#include "host/worker_threads.hpp"

namespace kirvo {
namespace {

// Jobs that may begin, per worker awake, beyond which one more is woken: fewer are done soon
// enough by those awake (a wake-up costs more than a small job).
constexpr std::size_t kBehindPerWorker = 4;
// At most this many workers look for a job without the lock at once; the others sleep.
constexpr std::size_t kMostSpinning = 2;
// How long a worker looks for a job before it sleeps, and how long the caller watches a job a
// worker is at before it sleeps: a directory or a batch of heads takes some microseconds, and
// waking a thread asleep tens of them on a virtual machine.
constexpr std::chrono::microseconds kWorkerLooks{60};
constexpr std::chrono::microseconds kCallerWatches{200};
// Tries at the lock before sleeping on it.
constexpr int kLockTries = 64;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Whether `done` came true within `patience`, looked at without sleeping. After the first
// stretch it lets another thread have the CPU between looks: on a machine with more threads
// than CPUs, the one it waits for may be waiting for this CPU.
template <typename Done>
bool Watch(Done done, std::chrono::microseconds patience) {
  const auto start = std::chrono::steady_clock::now();
  const auto yielding = start + patience / 4;
  const auto until = start + patience;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
      Relax();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return done();
    if (now >= yielding) std::this_thread::yield();
  }
}

}  // namespace

const HostReopenRoute& WorkSeat::Route() {
  if (!route_) route_.emplace(HostReopenRoute::ForThisThread());
  return *route_;
}

HostResult<int> WorkSeat::DirectoryAt(const std::string& path, std::uint64_t device,
                                      std::uint64_t inode) {
  if (directory_.IsOpen() && directory_path_ == path && device_ == device && inode_ == inode) {
    return directory_.Get();
  }
  directory_ = FileDescriptor();
  HostResult<FileDescriptor> opened = OpenHostDirectory(path);
  if (!opened.Ok()) return HostFailure(opened.Error());
  const HostResult<HostFileStatus> status = StatusOfOpenFile(opened.Value().Get());
  if (!status.Ok()) return HostFailure(status.Error());
  if (status.Value().device != device || status.Value().inode != inode) return HostFailure(ENOENT);
  try {
    directory_path_ = path;
  } catch (const std::bad_alloc&) {
    return HostFailure(ENOMEM);
  }
  device_ = device;
  inode_ = inode;
  directory_ = std::move(opened).Value();
  return directory_.Get();
}

std::optional<int> KeptDirectories::Find(const void* key, std::uint64_t device,
                                         std::uint64_t inode) {
  for (Kept& kept : kept_) {
    if (kept.key == key && kept.device == device && kept.inode == inode &&
        kept.directory.IsOpen()) {
      kept.used = ++uses_;
      return kept.directory.Get();
    }
  }
  return std::nullopt;
}

int KeptDirectories::Keep(const void* key, std::uint64_t device, std::uint64_t inode,
                          FileDescriptor directory) {
  Kept* room = &kept_.front();
  for (Kept& kept : kept_) {
    if (kept.key == key) {
      room = &kept;
      break;
    }
    if (kept.used < room->used) room = &kept;
  }
  room->key = key;
  room->device = device;
  room->inode = inode;
  room->used = ++uses_;
  room->directory = std::move(directory);
  return room->directory.Get();
}

WorkTicket& WorkTicket::operator=(WorkTicket&& other) noexcept {
  if (this != &other) {
    End();
    queue_ = other.queue_;
    job_ = other.job_;
    other.queue_ = nullptr;
    other.job_ = nullptr;
  }
  return *this;
}

void WorkTicket::End() {
  if (job_ == nullptr) return;
  queue_->End(*job_);
  queue_ = nullptr;
  job_ = nullptr;
}

struct WorkQueue::Workers {
  explicit Workers(WorkQueue& queue, std::size_t most)
      : threads([&queue] { queue.Work(); }, most, queue.limits_.table) {}
  HostThreads threads;
};

WorkQueue::WorkQueue(WorkLimits limits) : limits_(limits) {
  const std::size_t spare_cpus = HostProcessorsAvailable() - 1;
  const std::size_t per_worker = std::max<std::size_t>(1, limits_.descriptors_per_worker);
  const std::size_t left = HostDescriptorsLeft();
  const std::size_t for_caller = std::max(left / 2, limits_.descriptors_for_caller);
  const std::size_t by_descriptors = left > for_caller ? (left - for_caller) / per_worker : 0;
  most_workers_ = std::min({limits_.most_workers, spare_cpus, by_descriptors});
  if (limits_.jobs_per_worker != 0) limits_.most_jobs = most_workers_ * limits_.jobs_per_worker;
  limits_.most_jobs = std::max<std::size_t>(1, limits_.most_jobs);
}

WorkQueue::~WorkQueue() {
  Stop();
}

std::unique_lock<std::mutex> WorkQueue::Lock() {
  for (int i = 0; i < kLockTries; ++i) {
    if (mutex_.try_lock()) return std::unique_lock<std::mutex>(mutex_, std::adopt_lock);
    Relax();
  }
  return std::unique_lock<std::mutex>(mutex_);
}

void WorkQueue::Queue(WorkJob& job) {
  WorkJob* const jobs[] = {&job};
  Queue(jobs);
}

void WorkQueue::Queue(std::span<WorkJob* const> jobs) {
  const std::unique_lock<std::mutex> lock = Lock();
  bool queued = false;
  for (WorkJob* job : jobs) queued = PutInLine(*job) || queued;
  if (!queued || most_workers_ == 0 || stopping_) return;
  if (Started() == 0) {
    if (pending_.size() + line_.size() < std::max<std::size_t>(1, limits_.start_at)) return;
    AddWorker();
  } else {
    Grow();
  }
  Posted();
}

// Under the lock.
bool WorkQueue::PutInLine(WorkJob& job) {
  if (job.state_ != WorkJob::State::Idle && job.state_ != WorkJob::State::Done) return false;
  try {
    pending_.insert(&job);
  } catch (const std::bad_alloc&) {
    return false;  // done on the caller's thread when taken
  }
  job.state_ = WorkJob::State::Pending;
  return true;
}

std::size_t WorkQueue::Started() const {
  return started_.load(std::memory_order_relaxed);
}

// Under the lock, on the caller: a worker more while every one started is at a job and more
// could begin, one at a time (a thread started costs the caller as much as a few jobs, and the
// jobs that keep coming tell whether the workers keep up).
void WorkQueue::Grow() {
  const std::size_t started = Started();
  if (started == 0 || started >= most_workers_ || spinning_ + sleeping_ != 0 ||
      running_ < started || Beginnable() < 2) {
    return;
  }
  AddWorker();
}

// Under the lock, on the caller.
bool WorkQueue::AddWorker() {
  try {
    if (!workers_) workers_ = std::make_unique<Workers>(*this, most_workers_);
  } catch (const std::bad_alloc&) {
    return false;  // no worker: the caller does it all
  }
  if (!workers_->threads.Add()) return false;
  started_.store(workers_->threads.Count(), std::memory_order_relaxed);
  return true;
}

// Under the lock: something may be begun now. A worker looking for a job comes to it; where
// none does, one asleep is woken. Where the window is shut (or nothing is in line) no one is
// told: the workers looking would only take the lock to find nothing, and keep looking, beside
// a caller that lines up the same jobs at every step; the window opening again tells them.
void WorkQueue::Posted() {
  if (!CanBegin()) return;
  posted_.fetch_add(1, std::memory_order_release);
  if (spinning_ == 0 && sleeping_ != 0) work_.notify_one();
}

// Under the lock, from a worker that has just begun a job: one more wakes where more could
// begin than the workers awake will soon come to.
void WorkQueue::WakeForBacklog() {
  if (spinning_ != 0 || sleeping_ == 0) return;
  const std::size_t awake = Started() - sleeping_;
  if (Beginnable() > kBehindPerWorker * awake) work_.notify_one();
}

// Under the lock: until `job` is no longer being done (any job done, without one), watched a
// while first, then asleep until a worker tells.
void WorkQueue::AwaitDone(std::unique_lock<std::mutex>& lock, WorkJob* job) {
  if (job != nullptr) {
    lock.unlock();
    Watch([job] { return job->state_.load(std::memory_order_acquire) != WorkJob::State::Running; },
          kCallerWatches);
    lock = Lock();
    if (job->state_ != WorkJob::State::Running) return;
  }
  caller_waits_ = true;
  if (job != nullptr) {
    done_.wait(lock, [job] { return job->state_ != WorkJob::State::Running; });
  } else {
    done_.wait(lock);
  }
  caller_waits_ = false;
}

// Under the lock: while a worker is at `job`, jobs in line that the window lets begin are done
// here, each as a worker does it.
void WorkQueue::Help(std::unique_lock<std::mutex>& lock, const WorkJob& job) {
  while (job.state_ == WorkJob::State::Running && !stopping_ && CanBegin()) {
    WorkJob& next = *Next();
    Unline(next);
    Run(next, helping_seat_, lock);
  }
}

WorkTicket WorkQueue::Take(WorkJob& job) {
  std::unique_lock<std::mutex> lock = Lock();
  switch (job.state_.load()) {
    case WorkJob::State::Pending:
      Unline(job);
      [[fallthrough]];
    case WorkJob::State::Idle:
      Run(job, caller_seat_, lock);
      break;
    case WorkJob::State::Running:
      if (limits_.while_waiting == WorkLimits::WhileWaiting::Help) Help(lock, job);
      AwaitDone(lock, &job);
      break;
    case WorkJob::State::Done:
    case WorkJob::State::Taken:
      break;
  }
  job.state_ = WorkJob::State::Taken;
  return WorkTicket(*this, job);
}

WorkTicket WorkQueue::TakeIfDone(WorkJob& job) {
  {
    const std::unique_lock<std::mutex> lock = Lock();
    const bool workers_on = Started() != 0 && !stopping_;
    switch (job.state_.load()) {
      case WorkJob::State::Running:
        return {};
      case WorkJob::State::Pending:
        if (workers_on) return {};
        break;
      default:
        break;
    }
  }
  return Take(job);
}

bool WorkQueue::Withdraw(WorkJob& job) {
  std::unique_lock<std::mutex> lock = Lock();
  if (job.state_ == WorkJob::State::Pending) {
    Unline(job);
    job.state_ = WorkJob::State::Idle;
  }
  const bool not_begun = job.state_ == WorkJob::State::Idle && !job.in_window_;
  if (job.state_ == WorkJob::State::Running) AwaitDone(lock, &job);
  lock.unlock();
  End(job);
  return not_begun;
}

void WorkQueue::StartWorkers() {
  const std::unique_lock<std::mutex> lock = Lock();
  if (most_workers_ == 0 || stopping_ || Started() != 0) return;
  if (AddWorker()) Posted();
}

std::size_t WorkQueue::Window() const {
  return Started() != 0 ? limits_.most_jobs : 0;
}

void WorkQueue::Line(std::span<WorkJob* const> jobs) {
  const std::unique_lock<std::mutex> lock = Lock();
  if (stopping_) return;
  for (WorkJob* job : line_) job->state_ = WorkJob::State::Idle;
  line_.clear();
  for (WorkJob* job : jobs) {
    if (job->state_ != WorkJob::State::Idle || job->in_window_) continue;
    try {
      line_.push_back(job);
    } catch (const std::bad_alloc&) {
      break;  // the rest is done on the caller's thread when taken
    }
    job->state_ = WorkJob::State::Pending;
  }
  if (line_.empty()) return;
  Grow();
  Posted();
}

std::size_t WorkQueue::InLine() {
  const std::unique_lock<std::mutex> lock = Lock();
  return pending_.size() + line_.size();
}

bool WorkQueue::TakeOffLine(WorkJob& job) {
  const std::unique_lock<std::mutex> lock = Lock();
  if (job.state_ == WorkJob::State::Pending) {
    Unline(job);
    job.state_ = WorkJob::State::Idle;
  }
  return job.state_ == WorkJob::State::Idle && !job.in_window_;
}

bool WorkQueue::NothingElse() {
  const std::unique_lock<std::mutex> lock = Lock();
  return pending_.empty() && line_.empty() && begun_ <= 1;
}

void WorkQueue::Stop() {
  {
    const std::unique_lock<std::mutex> lock = Lock();
    stopping_ = true;
    // Off the line: done on the caller's thread if taken, and free to go if not.
    for (WorkJob* job : pending_) job->state_ = WorkJob::State::Idle;
    for (WorkJob* job : line_) job->state_ = WorkJob::State::Idle;
    pending_.clear();
    line_.clear();
    posted_.fetch_add(1, std::memory_order_release);
  }
  work_.notify_all();
  workers_.reset();  // joins them
}

std::size_t WorkQueue::AwaitAll() {
  std::unique_lock<std::mutex> lock = Lock();
  const std::size_t started = Started();
  for (;;) {
    if (Next() != nullptr && (started == 0 || stopping_ || !CanBegin())) {
      WorkJob& job = *Next();
      Unline(job);
      Run(job, caller_seat_, lock);
      continue;
    }
    if (Next() == nullptr && running_ == 0) return started;
    AwaitDone(lock, nullptr);
  }
}

bool WorkQueue::CanBegin() const {
  const WorkJob* next = Next();
  if (next == nullptr) return false;
  return next->in_window_ || (begun_ < limits_.most_jobs && bytes_ < limits_.most_bytes);
}

// Under the lock: how many jobs in line the window lets begin now.
std::size_t WorkQueue::Beginnable() const {
  if (begun_ >= limits_.most_jobs || bytes_ >= limits_.most_bytes) return 0;
  return std::min(pending_.size() + line_.size(), limits_.most_jobs - begun_);
}

// Under the lock: the job a worker takes next, the walk's line first.
WorkJob* WorkQueue::Next() const {
  if (!line_.empty()) return line_.front();
  return pending_.empty() ? nullptr : *pending_.begin();
}

// Under the lock: a job in line off it.
void WorkQueue::Unline(WorkJob& job) {
  if (pending_.erase(&job) != 0) return;
  const auto found = std::find(line_.begin(), line_.end(), &job);
  if (found != line_.end()) line_.erase(found);
}

void WorkQueue::Begin(WorkJob& job) {
  job.state_ = WorkJob::State::Running;
  if (!job.in_window_) {
    job.in_window_ = true;
    ++begun_;
  }
}

void WorkQueue::Finish(WorkJob& job) {
  bytes_ -= job.counted_bytes_;
  job.counted_bytes_ = job.Bytes();
  bytes_ += job.counted_bytes_;
  if (job.in_window_ && !job.HoldsItsPlace()) {
    job.in_window_ = false;
    --begun_;
  }
  // Last: a caller watching the job may take it from here on.
  job.state_.store(WorkJob::State::Done, std::memory_order_release);
}

// Called with the lock held, which it lets go while the job is done.
void WorkQueue::Run(WorkJob& job, WorkSeat& seat, std::unique_lock<std::mutex>& lock) {
  Begin(job);
  lock.unlock();
  job.Run(seat);
  lock = Lock();
  Finish(job);
}

void WorkQueue::End(WorkJob& job) {
  const std::unique_lock<std::mutex> lock = Lock();
  const bool was_shut = begun_ >= limits_.most_jobs || bytes_ >= limits_.most_bytes;
  if (job.in_window_) {
    job.in_window_ = false;
    --begun_;
  }
  bytes_ -= job.counted_bytes_;
  job.counted_bytes_ = 0;
  if (job.state_ == WorkJob::State::Taken || job.state_ == WorkJob::State::Done) {
    job.state_ = WorkJob::State::Idle;
  }
  if (was_shut && CanBegin()) Posted();
}

void WorkQueue::Work() {
  WorkSeat seat;
  std::unique_lock<std::mutex> lock = Lock();
  for (;;) {
    if (stopping_) return;
    if (CanBegin()) {
      WorkJob& job = *Next();
      Unline(job);
      ++running_;
      WakeForBacklog();
      Run(job, seat, lock);
      --running_;
      // The caller may wait for this job, or for the workers to be idle.
      if (caller_waits_) done_.notify_all();
      continue;
    }
    // Nothing to begin: a few look out for the next job a while, the others sleep until woken.
    if (spinning_ < kMostSpinning) {
      ++spinning_;
      const std::uint64_t seen = posted_.load(std::memory_order_relaxed);
      lock.unlock();
      const bool posted =
          Watch([&] { return posted_.load(std::memory_order_acquire) != seen; }, kWorkerLooks);
      lock = Lock();
      --spinning_;
      // Work that comes keeps it looking, even where another worker took this piece of it.
      if (posted || stopping_ || CanBegin()) continue;
    }
    ++sleeping_;
    work_.wait(lock);
    --sleeping_;
  }
}

}  // namespace kirvo
