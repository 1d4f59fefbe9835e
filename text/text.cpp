/*
 * Locale-free byte helpers; returned views point into the caller's bytes, which must outlive them.
 */
#include "text/text.hpp"

namespace kirvo {

std::string_view Mid(std::string_view text, std::size_t start, std::size_t length) {
  // Position 0 counts as 1, so start - 1 below cannot wrap.
  if (start == 0) start = 1;
  if (start > text.size()) return {};
  return text.substr(start - 1, length);
}

std::size_t FindText(std::string_view text, std::string_view what) {
  std::size_t at = text.find(what);
  // The shift leaves 0 free to mean absent; an empty `what` gives 1.
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view RemoveTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace kirvo
