// The usage errors of both listings, worded once: each is one line on standard error, which the
// line that says where help is follows.
#pragma once

#include <string>
#include <string_view>

namespace kirvo {

// unknown option '-x'
std::string UnknownOptionError(std::string_view option);
// option '-h' must be the only argument
std::string OptionAloneError(std::string_view option);
// option '--format' requires an argument
std::string MissingValueError(std::string_view option);
// option '--json' takes no value
std::string UnwantedValueError(std::string_view option);
// unknown format 'xml'; the formats are text and json
std::string UnknownValueError(std::string_view what, std::string_view value,
                              std::string_view choices);

}  // namespace kirvo
