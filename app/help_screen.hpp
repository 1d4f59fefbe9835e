// The help screen.
#pragma once

#include "app/run_state.hpp"
#include "text/output.hpp"

namespace kirvo {

// Banner in reverse video, then the help lines; the caller clears the screen first.
void ShowHelp(const RunState& run, OutputWriter& out);

}  // namespace kirvo
