// The head of a WordPerfect macro file: what marks a macro, and where its description lies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/head_stretches.hpp"

namespace kirvo {

inline constexpr std::size_t HeadSize = 128;

// The first HeadSize bytes of a file; a shorter file is padded with zero bytes.
using MacroHead = std::array<unsigned char, HeadSize>;

// True for the WordPerfect signature (255 "WPC") with file type 1 (macro) at offset 9.
bool IsMacro(const MacroHead& head);
// True for the WordPerfect signature, whatever the file type.
bool HasWordPerfectSignature(const MacroHead& head);

// The head's own fields that tell one WordPerfect file from another: the product that wrote
// it (offset 8), its file type (offset 9, 1 for a macro), and the major and minor version of its
// format (offsets 10 and 11).
struct MacroHeadFields {
  std::uint8_t product = 0;
  std::uint8_t file_type = 0;
  std::uint8_t major_version = 0;
  std::uint8_t minor_version = 0;
};
MacroHeadFields HeadFieldsOf(const MacroHead& head);

// The description stored in the head; empty when it has none. Meaningful for macros only.
std::string MacroDescription(const MacroHead& head);

// What IsMacro, HasWordPerfectSignature and MacroDescription look at of a head of HeadSize
// bytes, and HeadFieldsOf of a macro's: its signature and type, and of a macro its fields, the
// description's offsets and the description itself, up to its end.
HeadStretches MacroHeadStretches(std::span<const unsigned char> head);

}  // namespace kirvo
