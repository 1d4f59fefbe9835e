// What a target's input says of the machine the memory host plays, read the same way by every
// target that runs over it: the faults it plans and the kernel and /proc it has.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/memory_host/memory_host.hpp"

namespace kirvo::fuzz {

// `count` faults, each of a call kind, its n-th call (1 to `most_nth`) and one of `errors`.
inline void PlanFaults(MemoryHost& host, FuzzedDataProvider& input, std::size_t count,
                       std::uint32_t most_nth, std::span<const int> errors) {
  for (std::size_t i = 0; i < count; ++i) {
    PlannedFault fault;
    fault.call = static_cast<HostCall>(input.ConsumeIntegral<std::uint8_t>() % kHostCallKinds);
    fault.nth = input.ConsumeIntegralInRange<std::uint32_t>(1, most_nth);
    fault.error = errors[input.ConsumeIntegral<std::uint8_t>() % errors.size()];
    host.Plan(fault);
  }
}

// Now and then a kernel without openat2, a machine without /proc or with another file system
// there.
inline void ChooseMachine(MemoryHost& host, FuzzedDataProvider& input) {
  const std::uint8_t machine = input.ConsumeIntegral<std::uint8_t>();
  host.SetWithoutOpenat2((machine & 1) != 0);
  host.SetProc((machine & 6) == 2   ? MemoryHost::Proc::Missing
               : (machine & 6) == 4 ? MemoryHost::Proc::Other
                                    : MemoryHost::Proc::Kernel);
}

}  // namespace kirvo::fuzz
