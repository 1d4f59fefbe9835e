// Code page 437, the DOS console's character set, as Unicode text.
#pragma once

#include <string_view>

namespace kirvo {

// The code page 437 glyph of a byte, in UTF-8 (bytes 0-31 and 127 as their pictures, 0 as a
// blank).
std::string_view Cp437Glyph(unsigned char byte);

}  // namespace kirvo
