// Reading the directories of a tree ahead of the walk that lists them, on the read-ahead
// engine's workers.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "archive/directory_job.hpp"
#include "host/directory_stream.hpp"
#include "host/work_queue.hpp"

namespace kirvo {

// Whether a directory's heads are read on the head readers while it is read: when it is the
// only directory being read, there is no other work for the spare CPUs to do.
enum class HeadReaders { Use, DoNotUse };

// Who reads a job: a worker leaves a directory too big for it to the walk.
enum class ReadBy { Walk, Worker };
enum class JobRead { Read, LeftToWalk };

// Reads one job, on any thread, with that thread's own stream; a worker's reading with what its
// thread holds (`seat`: the directories it keeps open, its way back to a head's file), the
// walk's (no seat) with what the walk holds.
class JobReader {
 public:
  virtual ~JobReader() = default;
  virtual JobRead Read(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads, ReadBy by,
                       WorkSeat* seat) = 0;
};

// Directories ahead of the walk are read on the engine's workers, in the order of the line the
// walk gives, within a window of directories that hold a descriptor and of bytes read and not
// yet passed on; the walk itself reads any that no worker has begun by the time it is its
// turn, so that with no thread to spare it reads them all in turn. Each worker has a
// descriptor table of its own where the host allows one: what a worker opens stays on its
// thread, and it opens a directory from those it keeps open itself. Every call but the
// workers' own is the walk's, from one thread.
class WalkAhead : public DirectoryJobRunner {
 public:
  explicit WalkAhead(JobReader& reader);
  ~WalkAhead() override { Stop(); }
  WalkAhead(const WalkAhead&) = delete;
  WalkAhead& operator=(const WalkAhead&) = delete;

  // Starts the workers, once there is more than one directory to read.
  void StartWorkers() { queue_.StartWorkers(); }
  // The workers end once the directory each is reading has been read; the walk reads the rest
  // itself, if it goes on.
  void Stop();
  // How many directories the walk may line up: none without workers.
  std::size_t Window() const { return queue_.Window(); }

  // The jobs to read ahead, earliest in the walk first, in place of those lined up before.
  void Line(std::span<DirectoryJob* const> jobs);
  // How many of them are still in line, none begun.
  std::size_t Lined() { return queue_.InLine(); }
  // Waits until the job has been read, reading it here if no worker has begun it.
  void Await(DirectoryJob& job, DirectoryStream& stream);
  // The job has been passed on (or left out): its place goes to the next one.
  void Done(DirectoryJob& job);
  // A job that will not be passed on: taken off the line if no one has begun it (true), else
  // waited for and done.
  bool Drop(DirectoryJob& job);
  // A job that the walk will come to later but has no room for now: taken off the line if no
  // one has begun it (true), never waited for.
  bool Withdraw(DirectoryJob& job);

  void RunJob(DirectoryJob& job, WorkSeat& seat) noexcept override;

 private:
  void SetRunner(DirectoryJob& job);
  void Forget(DirectoryJob& job);

  JobReader& reader_;
  // The walk's own stream, while a job it waits for is read on its thread.
  DirectoryStream* walk_stream_ = nullptr;
  WorkQueue queue_;
  // Jobs the walk has taken and not yet passed on.
  std::vector<std::pair<DirectoryJob*, WorkTicket>> taken_;
  std::vector<WorkJob*> line_;
};

}  // namespace kirvo
