// The DOS code pages a description may have been typed in, and the characters of each byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kirvo {

enum class CodePage { Cp437, Cp850, Cp852, Cp860, Cp863, Cp865, Cp1252 };

// The code page of its number as typed (`850`); nothing for one kirvo does not have.
std::optional<CodePage> CodePageNumbered(std::string_view number);

// All the numbers, for a message: "437, 850, 852, 860, 863, 865 and 1252".
std::string_view CodePageNumbers();

std::string_view CodePageNumber(CodePage page);

// The C library's conversion name of the code page (iconv).
const char* ConversionNameOf(CodePage page);

// Each byte as a DOS screen shows it, in UTF-8: bytes 0-31 and 127 as code page 437's pictures
// in every code page (the DOS screen's font draws them), 0 as a blank, the upper half as the
// code page's characters.
class CodePageGlyphs {
 public:
  // Code page 437.
  CodePageGlyphs();
  // Bytes 128-255 as given; an empty one (a byte the code page leaves undefined) shows as
  // U+FFFD, as does anything that is not one printable character.
  explicit CodePageGlyphs(const std::array<std::string, 128>& upper_half);

  std::string_view Of(unsigned char byte) const;

 private:
  // One code point in UTF-8 at most: kept in place, so that a copy is 640 bytes written once
  // and makes no strings (a run holds several copies on its stack).
  static constexpr std::size_t kMostGlyphBytes = 4;
  void Set(std::size_t index, std::string_view glyph);

  std::array<std::array<char, kMostGlyphBytes>, 128> upper_half_{};
  std::array<std::uint8_t, 128> upper_half_sizes_{};
};

}  // namespace kirvo
