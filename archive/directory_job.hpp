// One directory of the Linux listing's walk, and what reading it had to say: the unit of work
// that the walk hands to whichever thread comes to it first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_descriptor.hpp"
#include "host/work_queue.hpp"
#include "text/output.hpp"

namespace kirvo {

// What reading a directory (or looking at a file named on the command line) has to say, in
// the order it happened: records for standard output, and failures and what `-v` tells for
// standard error, which the walk passes on in the order of the whole listing.
class Notes {
 public:
  void Put(std::string_view bytes);
  void Fail(std::string_view path, int error);
  // A line for standard error that is no failure.
  void Tell(std::string line);
  // Where memory ran out on a thread: the walk ends as when it runs out on its own.
  void RanOutOfMemory() { out_of_memory_ = true; }
  void Clear();
  // From now on passes each note on at once: for the walk's own reading of the directory it
  // passes on next, so that a big directory's lines are never all held.
  void StreamTo(ByteSink& out) { stream_ = &out; }

  // Passes everything on, standard output flushed before each line on standard error; true
  // when a failure was among it (or among what was streamed).
  bool PassOn(ByteSink& out);
  // What it holds, roughly: for bounding what is read ahead.
  std::size_t Bytes() const { return held_ ? held_->bytes : 0; }

 private:
  void Streamed(const std::string& line);

  enum class Kind { Record, Failure, Told };
  struct Entry {
    Kind kind = Kind::Record;
    std::string text;
  };
  // Made with the first note held: a directory on the walk's stack, passed on long since,
  // costs a pointer for its notes.
  struct Held {
    std::vector<Entry> entries;
    std::size_t bytes = 0;
  };
  Held& Holding();

  std::unique_ptr<Held> held_;
  ByteSink* stream_ = nullptr;
  bool out_of_memory_ = false;
  bool streamed_failure_ = false;
};

// The names of the directories in a directory, packed: each costs its bytes, a zero and its
// place, so that a directory of many subdirectories waits for the walk in little room.
class SubdirectoryNames {
 public:
  void Add(std::string_view name);
  // By their bytes: the walk's order.
  void Sort();
  void Clear();
  std::size_t Size() const { return starts_.size(); }
  bool Empty() const { return starts_.empty(); }
  // Zero-terminated.
  const char* At(std::size_t i) const { return bytes_.data() + starts_[i]; }
  std::size_t Bytes() const { return bytes_.size() + starts_.size() * sizeof(std::uint32_t); }

 private:
  std::string bytes_;
  std::vector<std::uint32_t> starts_;
};

struct DirectoryJob;

// Reads a job on whichever thread the read-ahead engine runs it (archive/walk_ahead.hpp).
class DirectoryJobRunner {
 public:
  virtual ~DirectoryJobRunner() = default;
  virtual void RunJob(DirectoryJob& job, WorkSeat& seat) noexcept = 0;
};

// One directory of the walk, read by whichever thread comes to it first; the walk passes on
// what it says when its turn comes, in the order a walk on one thread lists them. It costs its
// name and a few dozen bytes: its path is rebuilt from the records above it when it is needed.
struct DirectoryJob final : WorkJob {
  // Where it is: the record of the directory it was found in (which outlives it) and its name
  // there; none above a directory named on the command line, whose name is its path as given.
  const DirectoryJob* up = nullptr;
  std::string name;
  // The directory it was found in, open, for a reader to open it in by name; let go of once
  // it is open. Shared by the jobs of one directory that are read ahead.
  std::shared_ptr<const FileDescriptor> parent;

  // Set under the reading ahead's lock, and read by the walk without it: once it is Read,
  // what the reader found is the walk's.
  enum class State : std::uint8_t { Pending, Reading, Read };
  std::atomic<State> state = State::Pending;
  // Too big for a worker, or no longer in line: the walk reads it when it comes to it.
  std::atomic<bool> left_to_walk = false;
  // For a directory named on the command line: the paths below it start with its path and a
  // slash, or with nothing for the current directory taken when no path is given.
  enum class Named : std::uint8_t { OnCommandLine, Implied } named = Named::OnCommandLine;
  std::size_t bytes = 0;                 // what it holds once read, counted by the reading ahead
  DirectoryJobRunner* runner = nullptr;  // set by the reading ahead before the job is in line

  // As the read-ahead engine sees it: read by the runner; what it holds counted against the
  // window, and its place there kept while it holds a descriptor.
  void Run(WorkSeat& seat) noexcept override { runner->RunJob(*this, seat); }
  std::size_t Bytes() const override { return bytes; }
  bool HoldsItsPlace() const override { return directory != nullptr; }

  // What it found.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> device_and_inode;
  // Whether it is a loop, where the walk read it itself and asked before listing anything.
  enum class Loop : std::uint8_t { NotAsked, No, Yes } loop = Loop::NotAsked;
  bool listed = false;
  Notes notes;
  SubdirectoryNames subdirectories;
  // Itself, open while the directories in it are still to be opened in it by name.
  std::shared_ptr<const FileDescriptor> directory;

  // The walk's own, never touched by a worker: the next subdirectory to walk, and the records
  // of those after it made for reading ahead (by their place from `next` on; none where not
  // made).
  std::size_t next = 0;
  std::vector<std::unique_ptr<DirectoryJob>> made;

  // Its path as the listing shows it, and what the paths in it start with.
  std::string Path() const;
  std::string Prefix() const;
  // Its path from the directory named on the command line that it lies in; empty for that one.
  std::string PathFromTop() const;

 private:
  std::string TopPrefix() const;
};

}  // namespace kirvo
