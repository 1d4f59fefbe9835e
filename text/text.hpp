// Byte texts as the DOS tool sees them: any byte, explicit length, 1-based positions.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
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

// A text of at most kCapacity bytes, kept in place: a DOS name or its sort key, in a table of
// thousands that a std::string per entry would make half as large again. Longer texts are cut.
class ShortText {
 public:
  static constexpr std::size_t kCapacity = 15;

  ShortText() = default;
  ShortText(std::string_view text) { assign(text); }  // NOLINT: implicit, as a string's
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}  // NOLINT: implicit
  ShortText(const char* text) : ShortText(std::string_view(text)) {}         // NOLINT: implicit

  void assign(std::string_view text) {
    size_ = static_cast<std::uint8_t>(text.copy(bytes_.data(), kCapacity));
  }
  std::string_view View() const { return {bytes_.data(), size_}; }
  operator std::string_view() const { return View(); }  // NOLINT: implicit, as a string's
  std::size_t size() const { return size_; }

  // Byte-wise, unsigned, a prefix before the longer text: a std::string's order.
  friend bool operator==(const ShortText& a, const ShortText& b) { return a.View() == b.View(); }
  friend std::strong_ordering operator<=>(const ShortText& a, const ShortText& b) {
    return a.View() <=> b.View();
  }

 private:
  std::array<char, kCapacity> bytes_{};
  std::uint8_t size_ = 0;
};

}  // namespace kirvo
