// Threads that work beside the main thread: every signal blocked on them (signals are the main
// thread's business), small stacks, and off the main thread's CPU where there is another one.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace kirvo {

// Whether a thread shares the process's descriptor table or has a copy of its own, made when it
// starts: descriptors it opens and closes then never contend with the other threads' in the
// kernel, and mean nothing to them. Where the host refuses a table of its own, it shares.
enum class HostThreadTable { Shared, OwnWherePossible };

class HostThreads {
 public:
  // Room for up to `most` threads, each of which runs `run` once; none is started yet.
  HostThreads(std::function<void()> run, std::size_t most,
              HostThreadTable table = HostThreadTable::Shared);
  // Joins every thread: the caller has told `run` to return.
  ~HostThreads();
  HostThreads(const HostThreads&) = delete;
  HostThreads& operator=(const HostThreads&) = delete;

  // Starts one more thread; false at `most`, or when the host has no thread to spare.
  bool Add();
  std::size_t Count() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// How many CPUs this process may run on (at least 1).
std::size_t HostProcessorsAvailable();

// How many more descriptors the descriptor limit leaves this process (counted up to a few
// dozen open ones; a limit that is not set counts as a generous one).
std::size_t HostDescriptorsLeft();

}  // namespace kirvo
