// The help screen, and the version line of the Linux habit.
#pragma once

#include "app/run_state.hpp"
#include "text/output.hpp"

namespace kirvo {

// Banner in reverse video, then the help lines; the caller clears the screen first.
void ShowHelp(const RunState& run, OutputWriter& out);

// `kirvo VERSION` and a Linux line end: a Linux message, not DOS output.
void ShowVersion(OutputWriter& out);

}  // namespace kirvo
