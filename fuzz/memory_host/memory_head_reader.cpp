// host/head_reader.hpp for the memory host: no head is read ahead, so that every host call of
// a run is made on its one thread, in an order that an input decides. Starting readers fails,
// as where the host has no thread to spare, and the report reads each head itself.
#include "host/head_reader.hpp"

namespace kirvo {

struct HostHeadReaders::Shared {};

std::unique_ptr<HostHeadReaders> HostHeadReaders::Start(int, std::size_t, std::size_t) {
  return nullptr;
}

HostHeadReaders::HostHeadReaders(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

HostHeadReaders::~HostHeadReaders() = default;

bool HostHeadReaders::Queue(const char*) {
  return false;
}

void HostHeadReaders::Close() {}

const HostHeadAhead* HostHeadReaders::Take(std::size_t) {
  return nullptr;
}

std::size_t HostHeadReaders::AwaitAll() {
  return 0;
}

}  // namespace kirvo
