// The head of a WordPerfect macro file: what marks a macro, and where its description lies.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kirvo {

inline constexpr std::size_t HeadSize = 128;

// The first HeadSize bytes of a file; a shorter file is padded with zero bytes.
using MacroHead = std::array<unsigned char, HeadSize>;

// True for the WordPerfect signature (255 "WPC") with file type 1 (macro) at offset 9.
bool IsMacro(const MacroHead& head);

// The description stored in the head; empty when it has none. Meaningful for macros only.
std::string MacroDescription(const MacroHead& head);

}  // namespace kirvo
