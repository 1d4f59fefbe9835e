#include "archive/walk_ahead.hpp"

#include <algorithm>
#include <new>

namespace kirvo {
namespace {

// On the benchmark's tree (200 directories, 15 CPUs) 3 workers took 145 ms, 6 took 94, 8 and
// more 84: beyond that they only wait on each other in the kernel.
constexpr std::size_t kMostWorkers = 8;
// Each worker holds its directory, the parent it opens it in, and two descriptors for a head;
// each directory read ahead holds itself while its subdirectories are to come.
constexpr std::size_t kDescriptorsPerWorker = 5;
// Directories read and not yet passed on, per worker: enough that no worker waits for the walk.
constexpr std::size_t kAheadPerWorker = 2;
// What the directories read and not yet passed on may hold: a few lines of the listing each
// for most, and the window shuts for a while behind one that has many.
constexpr std::size_t kMostBytesAhead = 512 * 1024;

}  // namespace

void WalkAhead::StartWorkers() {
  if (threads_ || stopping_) return;
  // The walk keeps half of what the descriptor limit leaves for itself.
  const std::size_t by_descriptors = HostDescriptorsLeft() / 2 / kDescriptorsPerWorker;
  const std::size_t spare_cpus = HostProcessorsAvailable() - 1;
  const std::size_t workers = std::min({kMostWorkers, spare_cpus, by_descriptors});
  if (workers == 0) return;
  try {
    threads_ = std::make_unique<HostThreads>([this] { Work(); }, workers);
  } catch (const std::bad_alloc&) {
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    window_ = std::max<std::size_t>(1, workers * kAheadPerWorker);
  }
  while (threads_->Add()) {
  }
  if (threads_->Count() == 0) threads_.reset();
}

void WalkAhead::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    line_.clear();
  }
  work_.notify_all();
  threads_.reset();  // joins them
}

void WalkAhead::Line(std::span<DirectoryJob* const> jobs) {
  std::size_t lined = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    line_.clear();
    for (DirectoryJob* job : jobs) {
      if (job->state == DirectoryJob::State::Pending && !job->left_to_walk) line_.push_back(job);
    }
    // Only as many workers as can begin a job now: the others would wake to wait again.
    if (bytes_ < kMostBytesAhead && busy_ < window_) {
      lined = std::min({line_.size(), window_ - busy_, idle_});
    }
  }
  for (std::size_t i = 0; i < lined; ++i) work_.notify_one();
}

std::size_t WalkAhead::Lined() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return line_.size();
}

void WalkAhead::Await(DirectoryJob& job, DirectoryStream& stream) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (job.state == DirectoryJob::State::Read) return;
    if (job.state == DirectoryJob::State::Pending) {
      Unline(job);
      // A directory left by a worker is a big one: its heads are worth the readers.
      const HeadReaders heads = job.left_to_walk || (line_.empty() && busy_ == 0)
                                    ? HeadReaders::Use
                                    : HeadReaders::DoNotUse;
      Read(job, stream, heads, ReadBy::Walk, lock);
      continue;
    }
    read_.wait(lock);
  }
}

void WalkAhead::Done(DirectoryJob& job) {
  bool opened = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    opened = Finish(job);
  }
  if (opened) work_.notify_one();
}

bool WalkAhead::Drop(DirectoryJob& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  read_.wait(lock, [&] { return job.state != DirectoryJob::State::Reading; });
  if (job.state == DirectoryJob::State::Pending) {
    Unline(job);
    // Never to be read now.
    job.left_to_walk = true;
    return true;
  }
  const bool opened = Finish(job);
  lock.unlock();
  if (opened) work_.notify_one();
  return false;
}

bool WalkAhead::Withdraw(DirectoryJob& job) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (job.state != DirectoryJob::State::Pending) return false;
  Unline(job);
  job.left_to_walk = true;
  return true;
}

// Under the lock.
void WalkAhead::Unline(DirectoryJob& job) {
  const auto found = std::find(line_.begin(), line_.end(), &job);
  if (found != line_.end()) line_.erase(found);
}

// Under the lock: a job read is passed on or left out. True when that lets a waiting worker
// begin one it could not.
bool WalkAhead::Finish(DirectoryJob& job) {
  const bool was_shut = busy_ >= window_ || bytes_ >= kMostBytesAhead;
  if (job.counted) --busy_;
  job.counted = false;
  bytes_ -= job.bytes;
  job.bytes = 0;
  return was_shut && idle_ > 0 && !line_.empty() && busy_ < window_ && bytes_ < kMostBytesAhead;
}

// Called with the lock held, which it lets go while the job is read.
void WalkAhead::Read(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads, ReadBy by,
                     std::unique_lock<std::mutex>& lock) {
  job.state = DirectoryJob::State::Reading;
  job.counted = true;
  ++busy_;
  lock.unlock();
  const JobRead read = reader_.Read(job, stream, heads, by);
  lock.lock();
  if (read == JobRead::LeftToWalk) {
    job.state = DirectoryJob::State::Pending;
    job.left_to_walk = true;
    job.counted = false;
    --busy_;
  } else {
    job.state = DirectoryJob::State::Read;
    // One that holds no descriptor is bounded by its bytes alone.
    if (!job.directory) {
      job.counted = false;
      --busy_;
    }
    bytes_ += job.bytes;
  }
  read_.notify_all();
}

void WalkAhead::Work() {
  DirectoryStream stream;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] {
      return stopping_ || (!line_.empty() && busy_ < window_ && bytes_ < kMostBytesAhead);
    });
    --idle_;
    if (stopping_) return;
    DirectoryJob& job = *line_.front();
    line_.pop_front();
    Read(job, stream, HeadReaders::DoNotUse, ReadBy::Worker, lock);
    // The window may have room for another.
    if (idle_ > 0 && line_.size() > 1 && busy_ < window_ && bytes_ < kMostBytesAhead) {
      work_.notify_one();
    }
  }
}

}  // namespace kirvo
