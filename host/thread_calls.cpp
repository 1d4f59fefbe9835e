// The thread calls of host/system_calls.hpp that mean the same whatever host the program runs on
// (a thread's attributes but its CPUs, the join, the signal mask): the fuzzers' memory host starts
// real threads too, and links this file beside its own.
#include "host/system_calls.hpp"

namespace kirvo::sys {

HostResult<HostDone> PthreadAttrInit(pthread_attr_t& attributes) {
  if (const int failed = ::pthread_attr_init(&attributes)) return HostFailure(failed);
  return HostDone{};
}

HostResult<HostDone> PthreadAttrSetstacksize(pthread_attr_t& attributes, std::size_t bytes) {
  if (const int failed = ::pthread_attr_setstacksize(&attributes, bytes)) {
    return HostFailure(failed);
  }
  return HostDone{};
}

void PthreadAttrDestroy(pthread_attr_t& attributes) {
  ::pthread_attr_destroy(&attributes);
}

HostResult<HostDone> PthreadJoin(pthread_t thread) {
  if (const int failed = ::pthread_join(thread, nullptr)) return HostFailure(failed);
  return HostDone{};
}

HostResult<sigset_t> PthreadSetSignalMask(const sigset_t& mask) {
  sigset_t before;
  if (const int failed = ::pthread_sigmask(SIG_SETMASK, &mask, &before)) {
    return HostFailure(failed);
  }
  return before;
}

sigset_t EverySignal() {
  sigset_t all;
  ::sigfillset(&all);
  return all;
}

}  // namespace kirvo::sys
