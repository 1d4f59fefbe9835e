#include "archive/walk_ahead.hpp"

#include <algorithm>
#include <new>

namespace kirvo {
namespace {

// Directories read and not yet passed on, per worker: a directory read ahead keeps its place
// while its subdirectories are to come, so that a window of a few per worker fills with
// directories far ahead of the walk and leaves the walk to read the next ones itself (nested
// tree of 1,500 directories: 2 per worker left the walk 700 to 800 of them to read, 8 left it
// 330 to 520). Down chains every level read keeps its place: 120 chains of 12 levels took
// 32.9 ms with 8, 21.1 with 16, 16.4 with 32 and 16.3 with 64, side by side; 50,000
// one-macro directories in one took 145, 150 and 160 with 8, 32 and 64; peak memory the
// same within 120 KiB on every shape.
constexpr std::size_t kAheadPerWorker = 32;
// Each worker holds the directory it reads, the one it opens it from, two descriptors for a
// head, its way back to a head's file, and the directories it keeps open for the next jobs
// (in its own table where it has one, else in the one all share).
constexpr std::size_t kDescriptorsPerWorker = 12;
// What the walk holds itself: the levels it keeps open (eleven), the directories it keeps for
// the jobs it does as a worker would while it waits (six), its streams, its ways back to a
// head's file and a head's two. Where a worker shares its table (no table of its own allowed,
// or under ThreadSanitizer), `ulimit -n 32` leaves the walk alone on its thread.
constexpr std::size_t kDescriptorsForTheWalk = 26;
// What the directories read and not yet passed on may hold: a few lines of the listing each
// for most, and the window shuts for a while behind one that has many.
constexpr std::size_t kMostBytesAhead = 512 * 1024;
// Each worker has a descriptor table of its own, so its opens and closes do not wait on the
// others': 8 workers against 6, side by side, took the README's tree from 44.5 ms to 38.0,
// 1,000,000 files in 10,000 directories 177 to 147, 50,000 one-macro directories in one 151 to
// 131, the deep chain the same; 12 gained a little more on most shapes and lost five times over
// on those 50,000 directories.
constexpr std::size_t kWalkWorkers = 8;

WorkLimits WalkLimits() {
  WorkLimits limits;
  limits.most_workers = std::min(kWalkWorkers, kMostWorkThreads);
  limits.most_bytes = kMostBytesAhead;
  limits.descriptors_per_worker = kDescriptorsPerWorker;
  limits.descriptors_for_caller = kDescriptorsForTheWalk;
  limits.start_at = 1;
  limits.table = HostThreadTable::OwnWherePossible;
  limits.jobs_per_worker = kAheadPerWorker;
  limits.while_waiting = WorkLimits::WhileWaiting::Help;
  return limits;
}

}  // namespace

WalkAhead::WalkAhead(JobReader& reader) : reader_(reader), queue_(WalkLimits()) {}

void WalkAhead::Stop() {
  // Stopped as an exception leaves the walk, the jobs taken may be gone already.
  for (auto& [job, ticket] : taken_) ticket.Abandon();
  taken_.clear();
  queue_.Stop();
}

void WalkAhead::Line(std::span<DirectoryJob* const> jobs) {
  line_.clear();
  try {
    for (DirectoryJob* job : jobs) {
      if (job->state.load() != DirectoryJob::State::Pending || job->left_to_walk.load()) continue;
      SetRunner(*job);
      line_.push_back(job);
    }
  } catch (const std::bad_alloc&) {
    // Those lined up so far; the walk reads the rest itself.
  }
  queue_.Line(line_);
}

void WalkAhead::Await(DirectoryJob& job, DirectoryStream& stream) {
  SetRunner(job);
  walk_stream_ = &stream;
  WorkTicket ticket = queue_.Take(job);
  walk_stream_ = nullptr;
  if (job.state.load() == DirectoryJob::State::Pending) {
    // Left to the walk by a worker: a big one, whose heads are worth the readers.
    job.state.store(DirectoryJob::State::Reading);
    reader_.Read(job, stream, HeadReaders::Use, ReadBy::Walk, nullptr);
    job.state.store(DirectoryJob::State::Read);
  }
  try {
    taken_.emplace_back(&job, std::move(ticket));
  } catch (const std::bad_alloc&) {
    // Its place is free at once.
  }
}

void WalkAhead::Done(DirectoryJob& job) {
  Forget(job);
}

bool WalkAhead::Drop(DirectoryJob& job) {
  Forget(job);
  if (job.state.load() != DirectoryJob::State::Pending) return false;
  // Never to be read now.
  job.left_to_walk.store(true);
  return true;
}

bool WalkAhead::Withdraw(DirectoryJob& job) {
  if (job.left_to_walk.load()) return job.state.load() == DirectoryJob::State::Pending;
  if (job.state.load() != DirectoryJob::State::Pending || !queue_.TakeOffLine(job)) return false;
  job.left_to_walk.store(true);
  return true;
}

// Set once, before the job is first in line: a worker may be reading it when it is lined up
// again.
void WalkAhead::SetRunner(DirectoryJob& job) {
  if (job.runner != this) job.runner = this;
}

// The job's place in the window goes: its ticket ends, or, not taken, it is off the line and
// waited for if a worker is at it.
void WalkAhead::Forget(DirectoryJob& job) {
  const auto found = std::find_if(taken_.begin(), taken_.end(),
                                  [&](const auto& taken) { return taken.first == &job; });
  if (found != taken_.end()) {
    taken_.erase(found);
  } else {
    queue_.Withdraw(job);
  }
}

void WalkAhead::RunJob(DirectoryJob& job, WorkSeat& seat) noexcept {
  job.state.store(DirectoryJob::State::Reading);
  if (seat.OnCaller() && walk_stream_ != nullptr) {
    const HeadReaders heads =
        job.left_to_walk.load() || queue_.NothingElse() ? HeadReaders::Use : HeadReaders::DoNotUse;
    reader_.Read(job, *walk_stream_, heads, ReadBy::Walk, nullptr);
    job.state.store(DirectoryJob::State::Read);
    return;
  }
  if (reader_.Read(job, seat.Stream(), HeadReaders::DoNotUse, ReadBy::Worker, &seat) ==
      JobRead::LeftToWalk) {
    job.left_to_walk.store(true);
    job.state.store(DirectoryJob::State::Pending);
    return;
  }
  job.state.store(DirectoryJob::State::Read);
}

}  // namespace kirvo
