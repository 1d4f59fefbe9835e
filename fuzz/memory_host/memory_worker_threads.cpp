// host/worker_threads.hpp for the memory host: no thread is ever started, so that every host
// call of a run is made on its one thread, in an order that an input decides; the work is done
// by the caller, as where the host has no thread to spare.
#include "host/worker_threads.hpp"

namespace kirvo {

struct HostThreads::State {};

HostThreads::HostThreads(std::function<void()>, std::size_t, HostThreadTable) {}

HostThreads::~HostThreads() = default;

bool HostThreads::Add() {
  return false;
}

std::size_t HostThreads::Count() const {
  return 0;
}

std::size_t HostProcessorsAvailable() {
  return 1;
}

std::size_t HostDescriptorsLeft() {
  return 1024;
}

}  // namespace kirvo
