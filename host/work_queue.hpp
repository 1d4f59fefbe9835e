// The one read-ahead engine: jobs queued in listing order, done by a few workers beside the
// caller, and taken by the caller in its own order. A job a worker has not begun by the time it
// is taken is done on the caller's thread, so with no worker at all every job is done there, in
// the order it is taken. Every call but the workers' own is the caller's, from one thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "host/directory_stream.hpp"
#include "host/file_descriptor.hpp"
#include "host/file_head.hpp"
#include "host/result.hpp"
#include "host/worker_threads.hpp"

namespace kirvo {

// Where a job stands in listing order. Places compare element by element, a shorter one first
// where it is the other's beginning, so that a job found later can come before one queued
// earlier: a directory's first subdirectory ({2, 0}) before its next sibling ({3}).
using WorkPlace = std::vector<std::uint32_t>;

// Directories one thread opened, kept open for the jobs it does after: a few, each under a key
// the jobs give (what it was opened for) and its device and inode, the one used longest ago
// closed to make room. Descriptors only, never anything outside its own thread's table.
class KeptDirectories {
 public:
  // The descriptor kept under `key` for that device and inode; nothing if none is.
  std::optional<int> Find(const void* key, std::uint64_t device, std::uint64_t inode);
  // Keeps `directory` under `key`, in place of what was kept under it; gives back its number.
  int Keep(const void* key, std::uint64_t device, std::uint64_t inode, FileDescriptor directory);

 private:
  // A job's directory and the few above it that the jobs after it come from: down a chain, the
  // directories on the way; across siblings, their parent.
  static constexpr std::size_t kKept = 6;
  struct Kept {
    const void* key = nullptr;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t used = 0;
    FileDescriptor directory;
  };
  std::array<Kept, kKept> kept_;
  std::uint64_t uses_ = 0;
};

// What one thread that does jobs holds of its own. Descriptors opened on it are used on it
// only: a worker may have a descriptor table of its own, where another thread's numbers mean
// nothing. Made and used on its thread.
class WorkSeat {
 public:
  explicit WorkSeat(bool caller = false) : caller_(caller) {}
  WorkSeat(const WorkSeat&) = delete;
  WorkSeat& operator=(const WorkSeat&) = delete;

  // This thread's route for reopening its inode descriptors, opened when first asked for.
  const HostReopenRoute& Route();
  // The directory at `path`, opened on this thread and kept for the next job that asks for the
  // same one, when it is still the directory of that device and inode: ENOENT when another
  // one has taken its place.
  HostResult<int> DirectoryAt(const std::string& path, std::uint64_t device, std::uint64_t inode);
  // This thread's stream (and its buffer) for jobs that read directories.
  DirectoryStream& Stream() { return stream_; }
  // The directories this thread keeps open for its jobs.
  KeptDirectories& Kept() { return kept_; }
  // Whether this is the caller's seat, not a worker's.
  bool OnCaller() const { return caller_; }

 private:
  bool caller_ = false;
  DirectoryStream stream_;
  std::optional<HostReopenRoute> route_;
  std::string directory_path_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  FileDescriptor directory_;
  KeptDirectories kept_;
};

// One piece of work. Whoever queues it owns it; it must outlive its time in the queue and its
// ticket.
class WorkJob {
 public:
  explicit WorkJob(WorkPlace place = {}) : place_(std::move(place)) {}
  virtual ~WorkJob() = default;
  WorkJob(const WorkJob&) = delete;
  WorkJob& operator=(const WorkJob&) = delete;

  const WorkPlace& Place() const { return place_; }

  // Does the job, on a worker or on the caller's thread, with that thread's seat. What it
  // finds it keeps in the job itself, as values. It never throws: what fails is in its result.
  virtual void Run(WorkSeat& seat) noexcept = 0;
  // The memory what the job found takes once it is done, held against the window's bytes
  // until its ticket ends.
  virtual std::size_t Bytes() const { return 0; }
  // Whether, once done, it keeps its place in the window's jobs until its ticket ends (what
  // it found holds a descriptor, say); else only its bytes stay counted.
  virtual bool HoldsItsPlace() const { return true; }

 private:
  friend class WorkQueue;
  enum class State : std::uint8_t { Idle, Pending, Running, Done, Taken };

  WorkPlace place_;
  // Written under the queue's lock; read without it by a caller that waits for the job.
  std::atomic<State> state_{State::Idle};
  bool in_window_ = false;
  std::size_t counted_bytes_ = 0;
};

class WorkQueue;

// A job taken: what it found may be used until the ticket ends (when it goes, or by End), which
// gives its place in the window to the jobs after it. Move-only.
class [[nodiscard]] WorkTicket {
 public:
  WorkTicket() = default;
  ~WorkTicket() { End(); }
  WorkTicket(WorkTicket&& other) noexcept : queue_(other.queue_), job_(other.job_) {
    other.queue_ = nullptr;
    other.job_ = nullptr;
  }
  WorkTicket& operator=(WorkTicket&& other) noexcept;
  WorkTicket(const WorkTicket&) = delete;
  WorkTicket& operator=(const WorkTicket&) = delete;

  bool Holds() const { return job_ != nullptr; }
  void End();
  // Lets go without ending the job, which may be gone already (unwound with an exception): for
  // a queue that is being stopped, whose window no longer matters.
  void Abandon() {
    queue_ = nullptr;
    job_ = nullptr;
  }

 private:
  friend class WorkQueue;
  WorkTicket(WorkQueue& queue, WorkJob& job) : queue_(&queue), job_(&job) {}

  WorkQueue* queue_ = nullptr;
  WorkJob* job_ = nullptr;
};

// The most threads beside the caller's that any work of a run gets. Measured: on a tree of 200
// directories (15 CPUs) 3 workers took 145 ms, 6 took 94, 8 and more 84, beyond which they only
// wait on each other in the kernel; the heads of 2,450 macros from a cold disk took 56 ms on 3
// readers and 35 on 8.
inline constexpr std::size_t kMostWorkThreads = 8;

struct WorkLimits {
  std::size_t most_workers = kMostWorkThreads;
  // The window: jobs begun (by anyone) and not yet ended, and the bytes of those done. A
  // worker begins no job beyond it; the caller's own Take is never held back by it.
  std::size_t most_jobs = 16;
  std::size_t most_bytes = std::size_t{1} << 20;
  // What one worker holds open at most while it does a job.
  std::size_t descriptors_per_worker = 4;
  // Jobs waiting before the first worker starts: fewer is work too small to pay for a thread.
  std::size_t start_at = 2;
  // A table of their own for jobs whose descriptors stay on the thread that opens them; the
  // shared one for jobs that use descriptors the caller opened.
  HostThreadTable table = HostThreadTable::OwnWherePossible;
  // When not 0, the window's jobs are this many per worker the host allows, not most_jobs.
  std::size_t jobs_per_worker = 0;
  // What the caller does while a worker is at the job it takes: only waits, or does the jobs
  // in line after it as a worker would, for a caller whose jobs come one after another.
  enum class WhileWaiting : std::uint8_t { Wait, Help } while_waiting = WhileWaiting::Wait;
  // What the caller keeps for itself of what the descriptor limit leaves, at least: half of
  // it, or this where more (a worker may share the caller's table).
  std::size_t descriptors_for_caller = 0;
};

class WorkQueue {
 public:
  explicit WorkQueue(WorkLimits limits);
  // Stops the workers. Every ticket has ended by then.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Whether workers may run at all: more than one CPU, and descriptors to spare for one
  // (half of what the limit leaves stays with the caller). Without, every job is done on the
  // caller's thread when it is taken.
  bool Threaded() const { return most_workers_ != 0; }

  // Puts a job in line: a new one, one whose ticket has ended, or one done and not yet taken
  // (to be done once more, on its own terms). The first worker starts once `start_at` jobs
  // wait; another, one per call, while every worker is at a job and more wait. A worker is
  // woken only where none is awake to come to the job. Short of memory for its place in line,
  // the job waits for its Take.
  void Queue(WorkJob& job);
  // The same for many at once, with one wake-up for them all.
  void Queue(std::span<WorkJob* const> jobs);
  // The job, done: waited for if a worker is at it (watched a while before the caller sleeps),
  // done here if no one has begun it.
  WorkTicket Take(WorkJob& job);
  // The job if it is done, or if no worker will ever do it (then it is done here); nothing while
  // a worker is at it or one will come to it, for a caller that has better to do than wait.
  WorkTicket TakeIfDone(WorkJob& job);
  // A job that will not be taken: off the line if no one has begun it, waited for if someone
  // has; its place in the window is free again. True when no one had begun it.
  bool Withdraw(WorkJob& job);
  // The workers end once each has done the job it is at; jobs still in line are off it, done
  // on the caller's thread when taken. Queue starts no worker after this.
  void Stop();

  // For a caller that orders the line itself (a walk that knows what comes next): a worker
  // now, and more as Line finds every worker at a job with more to begin; and how many jobs
  // the window holds (0 without a worker).
  void StartWorkers();
  std::size_t Window() const;
  // The jobs in line are these, in this order, in place of those in line before (which are
  // off the line again, as if never queued); jobs begun or done are left out.
  void Line(std::span<WorkJob* const> jobs);
  // How many jobs are in line, none begun.
  std::size_t InLine();
  // Off the line if no one has begun it (true); never waited for.
  bool TakeOffLine(WorkJob& job);
  // From a job done on the caller's thread: whether no other job is in line or begun.
  bool NothingElse();

  // Test seam: waits until every job in line is done, doing here those that no worker would
  // begin (none started, or beyond the window); how many workers were started.
  std::size_t AwaitAll();

 private:
  friend class WorkTicket;

  struct Earlier {
    bool operator()(const WorkJob* a, const WorkJob* b) const {
      if (a->place_ != b->place_) return a->place_ < b->place_;
      return a < b;
    }
  };
  struct Workers;

  // Takes the lock, trying a while before it sleeps on it: it is held for a few instructions at a
  // time, and a thread put to sleep on it costs a wake-up (an interrupt between CPUs) to resume.
  std::unique_lock<std::mutex> Lock();

  // Under the lock.
  bool CanBegin() const;
  std::size_t Beginnable() const;
  WorkJob* Next() const;
  void Unline(WorkJob& job);
  bool PutInLine(WorkJob& job);
  std::size_t Started() const;
  void Grow();
  bool AddWorker();
  void Posted();
  void WakeForBacklog();
  void AwaitDone(std::unique_lock<std::mutex>& lock, WorkJob* job);
  void Help(std::unique_lock<std::mutex>& lock, const WorkJob& job);
  void Begin(WorkJob& job);
  void Finish(WorkJob& job);
  void Run(WorkJob& job, WorkSeat& seat, std::unique_lock<std::mutex>& lock);
  void End(WorkJob& job);
  void Work();

  WorkLimits limits_;
  std::size_t most_workers_ = 0;
  std::mutex mutex_;
  std::condition_variable work_;  // for the workers asleep: a job to begin, or the end
  std::condition_variable done_;  // for the caller asleep: a job done
  std::set<WorkJob*, Earlier> pending_;
  std::deque<WorkJob*> line_;  // in the order Line gave, before the jobs in pending_
  std::size_t running_ = 0;    // on the workers
  std::size_t spinning_ = 0;   // workers looking for a job without the lock
  std::size_t sleeping_ = 0;   // workers asleep until woken
  std::size_t begun_ = 0;      // in the window
  std::size_t bytes_ = 0;
  bool caller_waits_ = false;  // asleep on done_
  bool stopping_ = false;
  // Counts every change that may let a worker begin a job, for the workers that look for one
  // without the lock.
  std::atomic<std::uint64_t> posted_{0};
  // Workers started, read by the caller without the lock (only the caller starts them).
  std::atomic<std::size_t> started_{0};
  WorkSeat caller_seat_{true};
  // The caller's, for the jobs it does in a worker's place while it waits.
  WorkSeat helping_seat_;
  std::unique_ptr<Workers> workers_;
};

}  // namespace kirvo
