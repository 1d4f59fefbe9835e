// Code page 437, the DOS console's character set, as Unicode text.
#pragma once

#include <cstddef>
#include <string_view>

namespace kirvo {

// The code page 437 glyph of a byte, in UTF-8 (bytes 0-31 and 127 as their pictures, 0 as a
// blank).
std::string_view Cp437Glyph(unsigned char byte);

// Console bytes as a terminal shows them: every byte as its glyph (`glyph` of the byte), CR
// and LF kept. `put` gets the pieces in order: runs of bytes that are their own glyph as they
// are, so that no copy of the text is made, and the glyph of each other byte.
template <typename Glyph, typename Put>
void ForTerminalWith(std::string_view bytes, Glyph&& glyph, Put&& put) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte >= 32 && byte < 127) || byte == '\r' || byte == '\n') continue;
    if (i != run) put(bytes.substr(run, i - run));
    put(glyph(byte));
    run = i + 1;
  }
  if (run != bytes.size()) put(bytes.substr(run));
}

// The same in code page 437.
template <typename Put>
void ForTerminal(std::string_view bytes, Put&& put) {
  ForTerminalWith(bytes, Cp437Glyph, put);
}

}  // namespace kirvo
