// One directory of the Linux listing's walk, and what reading it had to say: the unit of work
// that the walk hands to whichever thread comes to it first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_descriptor.hpp"
#include "text/output.hpp"

namespace kirvo {

// What reading a directory (or looking at a file named on the command line) has to say, in
// the order it happened: records for standard output, and failures for standard error, which
// the walk passes on in the order of the whole listing.
class Notes {
 public:
  void Put(std::string_view bytes);
  void Fail(std::string_view path, int error);
  // Where memory ran out on a thread: the walk ends as when it runs out on its own.
  void RanOutOfMemory() { out_of_memory_ = true; }

  // Passes everything on, standard output flushed before each line on standard error; true
  // when a failure was among it.
  bool PassOn(ByteSink& out);

 private:
  struct Entry {
    bool failure = false;
    std::string text;
  };
  std::vector<Entry> entries_;
  bool out_of_memory_ = false;
};

// One directory of the walk, read by whichever thread comes to it first; the walk passes on
// what it says when its turn comes, in the order a walk on one thread lists them.
struct DirectoryJob {
  // Where it is: the directory it was found in (open for as long as a job below it has not
  // opened itself) and its name there; none for a directory named on the command line, which
  // is opened by its path.
  std::shared_ptr<const FileDescriptor> parent;
  std::string name;
  std::string path;
  std::string prefix;
  // The path's number on the command line, then the child numbers that lead to it from there:
  // the walk's order.
  std::vector<std::uint32_t> place;

  enum class State { Pending, Reading, Read } state = State::Pending;
  // What it found.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> device_and_inode;
  Notes notes;
  bool listed = false;
  std::vector<std::unique_ptr<DirectoryJob>> subdirectories;  // by name
};

// Earlier in the walk: before it in the order of a walk on one thread.
struct EarlierInWalk {
  bool operator()(const DirectoryJob* a, const DirectoryJob* b) const {
    return a->place < b->place;
  }
};

}  // namespace kirvo
