/*
 * Writes a usage complaint in two pieces and ends the run successfully.
 */
#include "app/end_run.hpp"

namespace kirvo {

RunEnd EndWithUsage(OutputWriter& out, std::string_view message, std::string_view usage_line) {
  out.WriteLine(message);
  out.Write(usage_line);
  return ExitStatus::Success;
}

}  // namespace kirvo
