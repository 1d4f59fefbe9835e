// host/worker_threads.hpp for the memory host: real threads, as many CPUs as the memory host
// says (one unless a target asks for more), so that the read-ahead engine and the head readers
// run on workers beside the caller. With one CPU no thread is ever started and every host call
// of a run is made on its one thread, in an order that the input decides.
#include <thread>
#include <vector>

#include "fuzz/memory_host/memory_host.hpp"
#include "host/worker_threads.hpp"

namespace kirvo {

struct HostThreads::State {
  std::function<void()> run;
  std::size_t most = 0;
  std::vector<std::thread> threads;
};

HostThreads::HostThreads(std::function<void()> run, std::size_t most, HostThreadTable)
    : state_(std::make_unique<State>()) {
  state_->run = std::move(run);
  state_->most = most;
  state_->threads.reserve(most);
}

HostThreads::~HostThreads() {
  for (std::thread& thread : state_->threads) thread.join();
}

bool HostThreads::Add() {
  State& state = *state_;
  if (state.threads.size() >= state.most || fuzz::TheMemoryHost().Processors() < 2) return false;
  state.threads.emplace_back(state.run);
  return true;
}

std::size_t HostThreads::Count() const {
  return state_->threads.size();
}

std::size_t HostProcessorsAvailable() {
  return fuzz::TheMemoryHost().Processors();
}

std::size_t HostDescriptorsLeft() {
  return 1024;
}

}  // namespace kirvo
