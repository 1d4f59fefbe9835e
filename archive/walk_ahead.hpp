// Reading the directories of a tree ahead of the walk that lists them, on worker threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

#include "archive/directory_job.hpp"
#include "host/directory_stream.hpp"
#include "host/worker_threads.hpp"

namespace kirvo {

// Whether a directory's heads are read on the head readers while it is read: when it is the
// only directory being read, there is no other work for the spare CPUs to do.
enum class HeadReaders { Use, DoNotUse };

// Who reads a job: a worker leaves a directory too big for it to the walk.
enum class ReadBy { Walk, Worker };
enum class JobRead { Read, LeftToWalk };

// Reads one job, on any thread, with that thread's own stream.
class JobReader {
 public:
  virtual ~JobReader() = default;
  virtual JobRead Read(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads,
                       ReadBy by) = 0;
};

// Directories ahead of the walk are read on worker threads, in the order of the line the walk
// gives, within a window of directories that hold a descriptor and of bytes read and not yet
// passed on; the walk itself reads any that no worker has begun by the time it is its turn, so
// that with no thread to spare it reads them all in turn. Every call but the workers' own is
// the walk's, from one thread.
class WalkAhead {
 public:
  explicit WalkAhead(JobReader& reader) : reader_(reader) {}
  ~WalkAhead() { Stop(); }
  WalkAhead(const WalkAhead&) = delete;
  WalkAhead& operator=(const WalkAhead&) = delete;

  // Starts the workers, once there is more than one directory to read.
  void StartWorkers();
  // The workers end once the directory each is reading has been read; the walk reads the rest
  // itself, if it goes on.
  void Stop();
  // How many directories the walk may line up: none without workers.
  std::size_t Window() const { return threads_ ? window_ : 0; }

  // The jobs to read ahead, earliest in the walk first, in place of those lined up before.
  void Line(std::span<DirectoryJob* const> jobs);
  // How many are lined up and not begun.
  std::size_t Lined();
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

 private:
  void Read(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads, ReadBy by,
            std::unique_lock<std::mutex>& lock);
  void Unline(DirectoryJob& job);
  bool Finish(DirectoryJob& job);
  void Work();

  JobReader& reader_;
  std::mutex mutex_;
  std::condition_variable work_;  // for the workers: a job to read, or the end
  std::condition_variable read_;  // for the walk: a job has been read
  std::deque<DirectoryJob*> line_;
  std::size_t busy_ = 0;   // jobs begun and not passed on that are being read or hold a descriptor
  std::size_t bytes_ = 0;  // what jobs read and not passed on hold
  std::size_t window_ = 0;
  std::size_t idle_ = 0;  // workers waiting for a job
  bool stopping_ = false;
  std::unique_ptr<HostThreads> threads_;
};

}  // namespace kirvo
