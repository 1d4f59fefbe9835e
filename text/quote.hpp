// Names and arguments in diagnostics, quoted as GNU tools quote file names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kirvo {

// 'text' in single quotes (a quote inside as '\''); text that holds control bytes (C1
// controls written in UTF-8 among them) or is not valid UTF-8 in bash's $'...' form, those
// bytes escaped (\n, \t, \a, \033, \302\233, \377), so that a name can never drive the terminal
// it is shown on and the quoted text, pasted into bash, is the name again.
std::string QuotedForDiagnostic(std::string_view text);

// True when `text` holds control bytes (C0, DEL, C1) or is not valid UTF-8: the text that
// QuotedForDiagnostic shows in the $'...' form.
bool NeedsEscaping(std::string_view text);

// The length of the valid UTF-8 sequence that starts at byte `at` of `text` (1 for ASCII), or 0
// when none does there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

// True when `text` is valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace kirvo
