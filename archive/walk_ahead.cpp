#include "archive/walk_ahead.hpp"

#include <algorithm>
#include <new>

namespace kirvo {
namespace {

// On the benchmark's tree (200 directories, 15 CPUs) 3 workers took 145 ms, 6 took 94, 8 and
// more 84: beyond that they only wait on each other in the kernel.
constexpr std::size_t kMostWorkers = 8;
// Each worker holds its directory, the parent it opens it in, and two descriptors for a head.
constexpr std::size_t kDescriptorsPerWorker = 4;
// Directories read and not yet passed on, per worker: enough that no worker waits for the walk.
constexpr std::size_t kAheadPerWorker = 2;

}  // namespace

void WalkAhead::StartWorkers() {
  if (threads_ || stopping_) return;
  // The walk keeps half of what the descriptor limit leaves for itself.
  const std::size_t by_descriptors = HostDescriptorsLeft() / 2 / kDescriptorsPerWorker;
  const std::size_t spare_cpus = HostProcessorsAvailable() - 1;
  const std::size_t workers = std::min({kMostWorkers, spare_cpus, by_descriptors});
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
}

void WalkAhead::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.reset();  // joins them
}

void WalkAhead::Queue(DirectoryJob& job) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    InLine(job);
  }
  work_.notify_one();
}

void WalkAhead::Await(DirectoryJob& job, DirectoryStream& stream) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (job.state == DirectoryJob::State::Pending) {
    pending_.erase(&job);
    const HeadReaders heads =
        pending_.empty() && busy_ == 0 ? HeadReaders::Use : HeadReaders::DoNotUse;
    Read(job, stream, heads, lock);
  }
  read_.wait(lock, [&] { return job.state == DirectoryJob::State::Read; });
}

void WalkAhead::Done() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    --busy_;
  }
  work_.notify_one();
}

void WalkAhead::Drop(DirectoryJob& job) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (job.state == DirectoryJob::State::Pending) {
      pending_.erase(&job);
      job.state = DirectoryJob::State::Read;
      return;
    }
    read_.wait(lock, [&] { return job.state == DirectoryJob::State::Read; });
  }
  Done();
  for (const std::unique_ptr<DirectoryJob>& below : job.subdirectories) Drop(*below);
}

// Under the lock.
void WalkAhead::InLine(DirectoryJob& job) {
  try {
    pending_.insert(&job);
  } catch (const std::bad_alloc&) {
    // Not queued: the walk reads it itself when its turn comes.
  }
}

// Called with the lock held, which it lets go while the job is read; the directories in the
// job are next in line.
void WalkAhead::Read(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads,
                     std::unique_lock<std::mutex>& lock) {
  job.state = DirectoryJob::State::Reading;
  ++busy_;
  lock.unlock();
  reader_.Read(job, stream, heads);
  lock.lock();
  job.state = DirectoryJob::State::Read;
  for (const std::unique_ptr<DirectoryJob>& below : job.subdirectories) InLine(*below);
  read_.notify_all();
  if (!job.subdirectories.empty()) work_.notify_all();
}

void WalkAhead::Work() {
  DirectoryStream stream;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || (!pending_.empty() && busy_ < window_); });
    if (stopping_) return;
    DirectoryJob& job = **pending_.begin();
    pending_.erase(pending_.begin());
    Read(job, stream, HeadReaders::DoNotUse, lock);
  }
}

}  // namespace kirvo
