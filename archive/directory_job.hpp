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

#include "archive/packed_names.hpp"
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
// place, so that a directory of many subdirectories waits for the walk in little room. Once
// sorted, a few names go into one block: a level of a deep chain costs a few dozen bytes.
class SubdirectoryNames {
 public:
  SubdirectoryNames() = default;
  ~SubdirectoryNames() = default;
  SubdirectoryNames(SubdirectoryNames&&) noexcept = default;
  SubdirectoryNames& operator=(SubdirectoryNames&&) noexcept = default;

  // Before Sort only.
  void Add(std::string_view name);
  // By their bytes: the walk's order. Nothing is added after.
  void Sort();
  void Clear();
  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }
  // Zero-terminated.
  const char* At(std::size_t i) const { return View(i).data(); }
  std::string_view View(std::size_t i) const;
  std::size_t Bytes() const;

 private:
  struct Filling {
    PackedNames names;
    std::vector<PackedNames::Handle> handles;
  };
  // The block: the count, each name's offset from the first name and where the last ends, then
  // the names.
  static constexpr std::size_t kMostBlockBytes = 256;

  std::unique_ptr<Filling> filling_;
  std::unique_ptr<std::uint32_t[]> block_;
};

struct DirectoryJob;

// Reads a job on whichever thread the read-ahead engine runs it (archive/walk_ahead.hpp).
class DirectoryJobRunner {
 public:
  virtual ~DirectoryJobRunner() = default;
  virtual void RunJob(DirectoryJob& job, WorkSeat& seat) noexcept = 0;
};

// A directory named on the command line: the paths below it start with its path and a slash,
// or with nothing for the current directory taken when no path is given.
struct NamedTop {
  enum class Named : std::uint8_t { OnCommandLine, Implied };
  std::string path;
  Named named = Named::OnCommandLine;
};

using DirectoryIdentity = std::pair<std::uint64_t, std::uint64_t>;

struct DirectoryRecord;

// The records of a directory's subdirectories made for reading ahead, by their place from the
// walk's next one on (none where not made): most directories of the walk's stack have none,
// and cost a pointer for them.
class MadeAhead {
 public:
  using Slot = std::unique_ptr<DirectoryRecord>;

  bool Empty() const { return !slots_ || slots_->empty(); }
  std::size_t Size() const { return slots_ ? slots_->size() : 0; }
  Slot& operator[](std::size_t i) { return (*slots_)[i]; }
  const Slot& operator[](std::size_t i) const { return (*slots_)[i]; }
  Slot* begin() { return slots_ ? slots_->data() : nullptr; }
  Slot* end() { return slots_ ? slots_->data() + slots_->size() : nullptr; }
  // One more place, with no record in it yet.
  void Grow();
  // The room for places goes where no place has a record: a level of a deep chain whose
  // records made ahead were let go keeps none.
  void ShedIfNoneMade();
  // The first place's record, if made; the place goes, and the room for places once none is
  // left, so that a level of a deep chain keeps none.
  Slot TakeFront();

 private:
  std::unique_ptr<std::vector<Slot>> slots_;
};

// A directory of the walk as the walk keeps it, from when it is found to when the walk has
// listed what is below it: its place in the directory it was found in (whose record outlives
// it), what it is once read, and the names of the directories in it. It costs a few dozen
// bytes besides its subdirectories' names: its name is among its parent's, and its path is
// rebuilt from the records above it when it is needed. While it is read and until what it
// says is passed on, it has a job.
struct DirectoryRecord {
  // None above a directory named on the command line.
  const DirectoryRecord* up = nullptr;
  std::uint32_t place = 0;  // its name's place among up's subdirectories
  // The walk's own, never touched by a worker: the next subdirectory to walk, and whether the
  // walk let go of the descriptor it had of it, to open it again when it climbs back.
  std::uint32_t next : 31 = 0;
  std::uint32_t let_go : 1 = 0;
  // Written by the reader of its job, before the job is read; read-only after that (the
  // records below read its names on any thread).
  std::optional<DirectoryIdentity> device_and_inode;
  SubdirectoryNames subdirectories;
  // The walk's own: itself, open in the walk's descriptor table while the directories in it
  // are still to be opened in it by name; none for one a worker read, until the walk needs it.
  FileDescriptor directory;
  std::unique_ptr<DirectoryJob> job;
  // The walk's own: the records of the subdirectories after `next` made for reading ahead (by
  // their place from `next` on; none where not made).
  MadeAhead made;

  // Its name: the path as given for the top one.
  std::string_view Name(const NamedTop& top) const {
    return up == nullptr ? std::string_view(top.path) : up->subdirectories.View(place);
  }
  // Its path as the listing shows it, and what the paths in it start with.
  std::string Path(const NamedTop& top) const;
  std::string Prefix(const NamedTop& top) const;
  // Its path from the directory named on the command line that it lies in; empty for that one.
  std::string PathFromTop() const { return PathFrom(nullptr); }
  // Its path from `above`, a directory above it (or from the top one).
  std::string PathFrom(const DirectoryRecord* above) const;
};

// The reading of one directory of the walk, by whichever thread comes to it first; the walk
// passes on what it says when its turn comes, in the order a walk on one thread lists them.
struct DirectoryJob final : WorkJob {
  DirectoryJob(DirectoryRecord& record, const NamedTop& top) : record(record), top(top) {}

  DirectoryRecord& record;
  const NamedTop& top;

  // Set under the reading ahead's lock, and read by the walk without it: once it is Read,
  // what the reader found is the walk's.
  enum class State : std::uint8_t { Pending, Reading, Read };
  std::atomic<State> state = State::Pending;
  // Too big for a worker, or no longer in line: the walk reads it when it comes to it.
  std::atomic<bool> left_to_walk = false;
  std::size_t bytes = 0;                 // what it holds once read, counted by the reading ahead
  DirectoryJobRunner* runner = nullptr;  // set by the reading ahead before the job is in line

  // As the read-ahead engine sees it: read by the runner; what it holds counted against the
  // window, and its place there kept while it holds a descriptor.
  void Run(WorkSeat& seat) noexcept override { runner->RunJob(*this, seat); }
  std::size_t Bytes() const override { return bytes; }
  // A directory with directories in it is open (in the walk's table or a worker's) while
  // they are to come.
  bool HoldsItsPlace() const override { return !record.subdirectories.Empty(); }

  // Whether it is a loop, where the walk read it itself and asked before listing anything.
  enum class Loop : std::uint8_t { NotAsked, No, Yes } loop = Loop::NotAsked;
  bool listed = false;
  std::uint32_t macros = 0;  // the macro files found in it
  Notes notes;

  std::string Path() const { return record.Path(top); }
  std::string Prefix() const { return record.Prefix(top); }
};

}  // namespace kirvo
