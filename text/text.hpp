// Byte texts as the DOS tool sees them: any byte, explicit length, 1-based positions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kirvo {

// Characters start..start+length-1 (1-based), clamped to the text.
std::string_view Mid(std::string_view text, std::size_t start,
                     std::size_t length = std::string_view::npos);

// 1-based position of the first occurrence of `what`, or 0.
std::size_t FindText(std::string_view text, std::string_view what);

// Removes trailing bytes 32 only.
std::string_view RemoveTrailingBlanks(std::string_view text);

constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

std::string UpperAscii(std::string_view text);

// True when both texts are equal ignoring the case of ASCII letters.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace kirvo
