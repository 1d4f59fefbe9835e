/*
 * Maps typed code page numbers to table rows, and single bytes to the UTF-8 text that shows them.
 * Number and conversion name lookups read one constant table, while each glyph object holds its
 * own upper half, filled once by its constructor through Set. Lower-half bytes bypass that storage
 * and go straight to the code page 437 glyphs.
 */
#include "text/code_page.hpp"

#include <cstddef>

#include "text/cp437.hpp"
#include "text/quote.hpp"

namespace kirvo {
namespace {

struct CodePageRow {
  CodePage page;
  std::string_view number;
  const char* conversion_name;
};

// Rows stand in the order of the enumerators, because RowOf uses the enum value as the index:
// Cp852 has value 2 and finds the third row.
constexpr std::array<CodePageRow, 7> kCodePages = {{
    {CodePage::Cp437, "437", "IBM437"},
    {CodePage::Cp850, "850", "IBM850"},
    {CodePage::Cp852, "852", "IBM852"},
    {CodePage::Cp860, "860", "IBM860"},
    {CodePage::Cp863, "863", "IBM863"},
    {CodePage::Cp865, "865", "IBM865"},
    {CodePage::Cp1252, "1252", "CP1252"},
}};

const CodePageRow& RowOf(CodePage page) {
  return kCodePages[static_cast<std::size_t>(page)];
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One character that is shown, not obeyed: valid UTF-8 of a single code point that is no C0 or
// C1 control and no DEL.
bool IsOnePrintableCharacter(std::string_view glyph) {
  if (glyph.empty() || Utf8SequenceAt(glyph, 0) != glyph.size()) return false;
  const auto lead = static_cast<unsigned char>(glyph[0]);
  if (glyph.size() == 1) return lead >= 0x20 && lead != 0x7F;
  // U+0080 to U+009F are C2 80 to C2 9F.
  return !(lead == 0xC2 && static_cast<unsigned char>(glyph[1]) < 0xA0);
}

}  // namespace

// The match is exact, so "0850" or an empty text gives nothing.
std::optional<CodePage> CodePageNumbered(std::string_view number) {
  for (const CodePageRow& row : kCodePages) {
    if (row.number == number) return row.page;
  }
  return std::nullopt;
}

// Written out by hand, so a row added to the table must be added here too.
std::string_view CodePageNumbers() {
  return "437, 850, 852, 860, 863, 865 and 1252";
}

std::string_view CodePageNumber(CodePage page) {
  return RowOf(page).number;
}

const char* ConversionNameOf(CodePage page) {
  return RowOf(page).conversion_name;
}

CodePageGlyphs::CodePageGlyphs() {
  for (std::size_t i = 0; i < upper_half_.size(); ++i) {
    Set(i, Cp437Glyph(static_cast<unsigned char>(128 + i)));
  }
}

CodePageGlyphs::CodePageGlyphs(const std::array<std::string, 128>& upper_half) {
  for (std::size_t i = 0; i < upper_half_.size(); ++i) {
    Set(i, IsOnePrintableCharacter(upper_half[i]) ? std::string_view(upper_half[i]) : kReplacement);
  }
}

// The size is stored beside the bytes because a slot has no terminating zero.
void CodePageGlyphs::Set(std::size_t index, std::string_view glyph) {
  // Callers give one character; anything longer would not be one.
  if (glyph.size() > kMostGlyphBytes) glyph = kReplacement;
  glyph.copy(upper_half_[index].data(), glyph.size());
  upper_half_sizes_[index] = static_cast<std::uint8_t>(glyph.size());
}

// Byte 233 reads slot 105. An upper-half result points into this object, so it must not outlive
// it.
std::string_view CodePageGlyphs::Of(unsigned char byte) const {
  if (byte < 128) return Cp437Glyph(byte);
  const std::size_t index = byte - 128;
  return {upper_half_[index].data(), upper_half_sizes_[index]};
}

}  // namespace kirvo
