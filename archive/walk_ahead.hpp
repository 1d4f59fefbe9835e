// Reading the directories of a tree ahead of the walk that lists them, on worker threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>

#include "archive/directory_job.hpp"
#include "host/directory_stream.hpp"
#include "host/worker_threads.hpp"

namespace kirvo {

// Whether a directory's heads are read on the head readers while it is read: when it is the
// only directory being read, there is no other work for the spare CPUs to do.
enum class HeadReaders { Use, DoNotUse };

// Reads one job, on any thread, with that thread's own stream.
class JobReader {
 public:
  virtual ~JobReader() = default;
  virtual void Read(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads) = 0;
};

// Directories below the first are read on worker threads, earliest in the walk first, a few
// ahead of the one being passed on; the walk itself reads any that no worker has begun by the
// time it is its turn, so that with no thread to spare it reads them all in turn. Every call
// but the workers' own is the walk's, from one thread.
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

  // Puts a job in line, to be read by a worker once none earlier in the walk is left.
  void Queue(DirectoryJob& job);
  // Waits until the job has been read, reading it here if no worker has begun it.
  void Await(DirectoryJob& job, DirectoryStream& stream);
  // The job has been passed on (or left out): its place goes to the next one.
  void Done();
  // A job that will not be passed on, nor anything below it: taken off the queue if no one has
  // begun it, waited for if someone has.
  void Drop(DirectoryJob& job);

 private:
  void InLine(DirectoryJob& job);
  void Read(DirectoryJob& job, DirectoryStream& stream, HeadReaders heads,
            std::unique_lock<std::mutex>& lock);
  void Work();

  JobReader& reader_;
  std::mutex mutex_;
  std::condition_variable work_;  // for the workers: a job to read, or the end
  std::condition_variable read_;  // for the walk: a job has been read
  std::set<DirectoryJob*, EarlierInWalk> pending_;
  std::size_t busy_ = 0;  // jobs begun and not yet passed on
  std::size_t window_ = 0;
  bool stopping_ = false;
  std::unique_ptr<HostThreads> threads_;
};

}  // namespace kirvo
