#include "host/worker_threads.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "host/system_calls.hpp"

namespace kirvo {
namespace {

// A worker's own frames are small; the default 8 MiB would only cost address space.
constexpr std::size_t kWorkerStack = 256 * 1024;
// Descriptors above this are seldom open; those below it are counted one by one.
constexpr int kProbedDescriptors = 64;

}  // namespace

struct HostThreads::State {
  std::function<void()> run;
  std::size_t most = 0;
  std::vector<pthread_t> threads;
  HostThreadTable table = HostThreadTable::Shared;
  cpu_set_t affinity{};
  bool with_affinity = false;

  static void* Run(void* state) {
    State& self = *static_cast<State*>(state);
    if (self.table == HostThreadTable::OwnWherePossible) OwnDescriptorTable();
    self.run();
    return nullptr;
  }

  // A table that holds none of the caller's descriptors but the standard three: the thread
  // opens all it uses itself, and copies would hold the caller's files open and count against
  // the thread's own limit (a thread started while the walk holds twenty would have twelve
  // left under `ulimit -n 32`). Where the kernel lacks that, a copy of the whole table;
  // refused (a seccomp filter, say), the thread shares the table: slower, not wrong.
  // ThreadSanitizer keeps one record per descriptor number for the whole process, and would
  // take two tables' equal numbers for one descriptor raced on: its runs share the table.
  static void OwnDescriptorTable() {
#if !defined(__SANITIZE_THREAD__)
    if (!sys::UnshareKeepingBelow(3).Ok()) static_cast<void>(sys::Unshare(CLONE_FILES));
#endif
  }
};

HostThreads::HostThreads(std::function<void()> run, std::size_t most, HostThreadTable table)
    : state_(std::make_unique<State>()) {
  state_->run = std::move(run);
  state_->table = table;
  state_->most = most;
  state_->threads.reserve(most);
  // A new thread stays on its parent's CPU unless told otherwise, and gains nothing there.
  const HostResult<int> here = sys::SchedGetcpu();
  HostResult<cpu_set_t> allowed = sys::SchedGetaffinity();
  if (here.Ok() && allowed.Ok() && CPU_ISSET(here.Value(), &allowed.Value()) &&
      CPU_COUNT(&allowed.Value()) > 1) {
    CPU_CLR(here.Value(), &allowed.Value());
    state_->affinity = allowed.Value();
    state_->with_affinity = true;
  }
}

HostThreads::~HostThreads() {
  for (const pthread_t thread : state_->threads) static_cast<void>(sys::PthreadJoin(thread));
}

bool HostThreads::Add() {
  State& state = *state_;
  if (state.threads.size() >= state.most) return false;
  pthread_attr_t attributes;
  if (!sys::PthreadAttrInit(attributes).Ok()) return false;
  // Neither is needed: without them a thread has a larger stack, or shares the caller's CPUs.
  static_cast<void>(sys::PthreadAttrSetstacksize(attributes, kWorkerStack));
  if (state.with_affinity)
    static_cast<void>(sys::PthreadAttrSetaffinity(attributes, state.affinity));
  // A thread starts with its creator's mask: every signal blocked for the call's length.
  const HostResult<sigset_t> saved = sys::PthreadSetSignalMask(sys::EverySignal());
  const HostResult<pthread_t> thread = sys::PthreadCreate(attributes, State::Run, &state);
  if (saved.Ok()) static_cast<void>(sys::PthreadSetSignalMask(saved.Value()));
  sys::PthreadAttrDestroy(attributes);
  if (!thread.Ok()) return false;
  state.threads.push_back(thread.Value());  // reserved: cannot throw
  return true;
}

std::size_t HostThreads::Count() const {
  return state_->threads.size();
}

std::size_t HostProcessorsAvailable() {
  const HostResult<cpu_set_t> allowed = sys::SchedGetaffinity();
  if (!allowed.Ok()) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed.Value())));
}

std::size_t HostDescriptorsLeft() {
  const HostResult<struct rlimit> found = sys::Getrlimit(RLIMIT_NOFILE);
  if (!found.Ok()) return 0;
  const struct rlimit& limit = found.Value();
  if (limit.rlim_cur == RLIM_INFINITY) return static_cast<std::size_t>(kProbedDescriptors) * 2;
  const auto most = static_cast<std::size_t>(limit.rlim_cur);
  const int probed = static_cast<int>(std::min<std::size_t>(most, kProbedDescriptors));
  std::size_t in_use = 0;
  for (int fd = 0; fd < probed; ++fd) {
    if (sys::Fcntl(fd, F_GETFD).Ok()) ++in_use;
  }
  return most > in_use ? most - in_use : 0;
}

}  // namespace kirvo
