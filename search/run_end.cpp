/*
 * Writes both texts in order and returns the status as a RunEnd with a value.
 */
#include "search/run_end.hpp"

namespace kirvo {

RunEnd EndWithUsage(OutputWriter& out, std::string_view message, std::string_view usage_line,
                    ExitStatus status) {
  out.WriteLine(message);
  out.Write(usage_line);
  return status;
}

}  // namespace kirvo
