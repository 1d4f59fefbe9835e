// Names and arguments in diagnostics, quoted as GNU tools quote file names.
#pragma once

#include <string>
#include <string_view>

namespace kirvo {

// 'text' in single quotes (a quote inside as '\''); text that holds control bytes or is not
// valid UTF-8 in the $'...' form, those bytes escaped (\n, \t, \a, \033, \377), so that a name
// can never drive the terminal it is shown on.
std::string QuotedForDiagnostic(std::string_view text);

// True when `text` holds control bytes or is not valid UTF-8: the text that
// QuotedForDiagnostic shows in the $'...' form.
bool NeedsEscaping(std::string_view text);

// True when `text` is valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace kirvo
