// The run in its fixed order.
#pragma once

#include <string_view>

#include "app/run_state.hpp"
#include "text/output.hpp"
#include "host/process.hpp"

namespace kirvo {

// The run state as it is before the command line is read.
RunState StartRun();

// Parse, search, order, report; each step may end the run instead.
ExitStatus RunSteps(std::string_view command_tail, OutputWriter& out);

}  // namespace kirvo
