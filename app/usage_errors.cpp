/*
 * Words the command-line errors as single lines without a line end; the option or value at fault
 * goes through QuotedForDiagnostic, so an escape byte shows as \033.
 */
#include "app/usage_errors.hpp"

#include "text/quote.hpp"

namespace kirvo {

std::string UnknownOptionError(std::string_view option) {
  return "unknown option " + QuotedForDiagnostic(option);
}

std::string OptionAloneError(std::string_view option) {
  return "option " + QuotedForDiagnostic(option) + " must be the only argument";
}

std::string MissingValueError(std::string_view option) {
  return "option " + QuotedForDiagnostic(option) + " requires an argument";
}

std::string UnwantedValueError(std::string_view option) {
  return "option " + QuotedForDiagnostic(option) + " takes no value";
}

// Only `value` is quoted, which keeps an empty one visible as ''; `what` and `choices` go in as
// they are.
std::string UnknownValueError(std::string_view what, std::string_view value,
                              std::string_view choices) {
  return "unknown " + std::string(what) + " " + QuotedForDiagnostic(value) + "; " +
         std::string(choices);
}

}  // namespace kirvo
