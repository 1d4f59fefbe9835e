// The run in its fixed order.
#pragma once

#include "app/run_end.hpp"
#include "app/run_state.hpp"
#include "dos/command_tail.hpp"
#include "text/output.hpp"

namespace kirvo {

// The run state as it is before the command line is read.
RunState StartRun();

// The version when asked for it; otherwise parse, search, order, report, where each step may
// end the run instead. Hints about ignored words go to standard error.
ExitStatus RunSteps(const CommandTail& command_tail, OutputWriter& out);

// The whole program over main's arguments: the Linux listing when one of its options is given,
// otherwise the DOS tool (RunSteps) on its standard output. Memory that runs out anywhere, also
// before a run starts, ends in the DOS tool's fatal report, never in an abort.
ExitStatus RunProgram(int argc, const char* const argv[]);

}  // namespace kirvo
