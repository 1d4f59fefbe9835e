#include "host/work_queue.hpp"

#include <algorithm>
#include <cerrno>
#include <new>

#include "host/directory_stream.hpp"
#include "host/file_system.hpp"
#include "host/worker_threads.hpp"

namespace kirvo {
namespace {

// Jobs in line per worker that say the workers do not keep up: fewer come and go as the
// caller's work and the workers' take turns.
constexpr std::size_t kBehindPerWorker = 4;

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
  const std::size_t by_descriptors = HostDescriptorsLeft() / 2 / per_worker;
  most_workers_ = std::min({limits_.most_workers, spare_cpus, by_descriptors});
  if (limits_.jobs_per_worker != 0) limits_.most_jobs = most_workers_ * limits_.jobs_per_worker;
  limits_.most_jobs = std::max<std::size_t>(1, limits_.most_jobs);
}

WorkQueue::~WorkQueue() {
  Stop();
}

void WorkQueue::Queue(WorkJob& job) {
  WorkJob* const jobs[] = {&job};
  Queue(jobs);
}

void WorkQueue::Queue(std::span<WorkJob* const> jobs) {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (WorkJob* job : jobs) wake = PutInLine(*job) || wake;
    if (!wake || most_workers_ == 0 || stopping_) return;
    AddWorkers();
  }
  if (jobs.size() > 1) {
    work_.notify_all();
  } else {
    work_.notify_one();
  }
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

// Under the lock: a worker more when the jobs in line outnumber the waiting workers by more than
// a few per worker (they do not keep up); the first only once the work pays for a thread.
void WorkQueue::AddWorkers() {
  const std::size_t started = workers_ ? workers_->threads.Count() : 0;
  if (started >= most_workers_ || pending_.size() < std::max<std::size_t>(1, limits_.start_at) ||
      pending_.size() <= waiting_ + kBehindPerWorker * started) {
    return;
  }
  try {
    if (!workers_) workers_ = std::make_unique<Workers>(*this, most_workers_);
  } catch (const std::bad_alloc&) {
    return;  // no worker: the caller does it all
  }
  // One at a time: a worker started on the caller's thread costs the caller as much as a few
  // jobs, and the jobs that keep coming tell whether the workers keep up.
  workers_->threads.Add();
}

WorkTicket WorkQueue::Take(WorkJob& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  switch (job.state_) {
    case WorkJob::State::Pending:
      Unline(job);
      [[fallthrough]];
    case WorkJob::State::Idle:
      Run(job, caller_seat_, lock);
      break;
    case WorkJob::State::Running:
      done_.wait(lock, [&] { return job.state_ == WorkJob::State::Done; });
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
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool workers_on = workers_ && workers_->threads.Count() != 0 && !stopping_;
    switch (job.state_) {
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
  std::unique_lock<std::mutex> lock(mutex_);
  if (job.state_ == WorkJob::State::Pending) {
    Unline(job);
    job.state_ = WorkJob::State::Idle;
  }
  const bool not_begun = job.state_ == WorkJob::State::Idle && !job.in_window_;
  done_.wait(lock, [&] { return job.state_ != WorkJob::State::Running; });
  lock.unlock();
  End(job);
  return not_begun;
}

void WorkQueue::StartWorkers() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (most_workers_ == 0 || stopping_) return;
  try {
    if (!workers_) workers_ = std::make_unique<Workers>(*this, most_workers_);
  } catch (const std::bad_alloc&) {
    return;
  }
  while (workers_->threads.Add()) {
  }
}

std::size_t WorkQueue::Window() const {
  return workers_ && workers_->threads.Count() != 0 ? limits_.most_jobs : 0;
}

void WorkQueue::Line(std::span<WorkJob* const> jobs) {
  std::size_t wake = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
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
    // Only as many workers as can begin a job now: the others would wake to wait again.
    if (bytes_ < limits_.most_bytes && begun_ < limits_.most_jobs) {
      wake = std::min({line_.size(), limits_.most_jobs - begun_, waiting_});
    }
  }
  for (std::size_t i = 0; i < wake; ++i) work_.notify_one();
}

std::size_t WorkQueue::InLine() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size() + line_.size();
}

bool WorkQueue::TakeOffLine(WorkJob& job) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (job.state_ == WorkJob::State::Pending) {
    Unline(job);
    job.state_ = WorkJob::State::Idle;
  }
  return job.state_ == WorkJob::State::Idle && !job.in_window_;
}

bool WorkQueue::NothingElse() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return pending_.empty() && line_.empty() && begun_ <= 1;
}

void WorkQueue::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Off the line: done on the caller's thread if taken, and free to go if not.
    for (WorkJob* job : pending_) job->state_ = WorkJob::State::Idle;
    for (WorkJob* job : line_) job->state_ = WorkJob::State::Idle;
    pending_.clear();
    line_.clear();
  }
  work_.notify_all();
  workers_.reset();  // joins them
}

std::size_t WorkQueue::AwaitAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t started = workers_ ? workers_->threads.Count() : 0;
  for (;;) {
    if (Next() != nullptr && (started == 0 || stopping_ || !CanBegin())) {
      WorkJob& job = *Next();
      Unline(job);
      Run(job, caller_seat_, lock);
      continue;
    }
    if (Next() == nullptr && running_ == 0) return started;
    done_.wait(lock);
  }
}

bool WorkQueue::CanBegin() const {
  const WorkJob* next = Next();
  if (next == nullptr) return false;
  return next->in_window_ || (begun_ < limits_.most_jobs && bytes_ < limits_.most_bytes);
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
  job.state_ = WorkJob::State::Done;
  bytes_ -= job.counted_bytes_;
  job.counted_bytes_ = job.Bytes();
  bytes_ += job.counted_bytes_;
  if (job.in_window_ && !job.HoldsItsPlace()) {
    job.in_window_ = false;
    --begun_;
  }
}

// Called with the lock held, which it lets go while the job is done.
void WorkQueue::Run(WorkJob& job, WorkSeat& seat, std::unique_lock<std::mutex>& lock) {
  Begin(job);
  lock.unlock();
  job.Run(seat);
  lock.lock();
  Finish(job);
}

void WorkQueue::End(WorkJob& job) {
  bool opened = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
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
    // A worker is woken only where one waits for the window to open.
    opened = was_shut && waiting_ > 0 && CanBegin();
  }
  if (opened) work_.notify_one();
}

void WorkQueue::Work() {
  WorkSeat seat;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++waiting_;
    work_.wait(lock, [&] { return stopping_ || CanBegin(); });
    --waiting_;
    if (stopping_) return;
    WorkJob& job = *Next();
    Unline(job);
    ++running_;
    Run(job, seat, lock);
    --running_;
    // The caller may wait for this job, or for the workers to be idle; another worker may now
    // begin what it waited for (one job more this worker takes itself).
    done_.notify_all();
    if (waiting_ > 0 && pending_.size() + line_.size() > 1 && CanBegin()) work_.notify_one();
  }
}

}  // namespace kirvo
