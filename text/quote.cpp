/*
 * Turns arbitrary bytes into a quoted form for diagnostics. A text is first scanned one UTF-8
 * sequence at a time; if the scan finds no control and no invalid byte, the text is wrapped in
 * plain single quotes, otherwise a second pass rebuilds it with escapes. Both passes and the
 * validity check step by the length that one shared decoder returns, where 0 means that no valid
 * sequence starts at that byte.
 */
#include "text/quote.hpp"

#include <cstdint>

namespace kirvo {
namespace {

bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f;
}

// U+0080..U+009F in UTF-8: a terminal takes U+009B as CSI, as it takes ESC [.
bool IsC1ControlAt(std::string_view text, std::size_t at, std::size_t sequence) {
  // The length test comes first, so that text[at + 1] is read only when a second byte exists.
  return sequence == 2 && static_cast<unsigned char>(text[at]) == 0xc2 &&
         static_cast<unsigned char>(text[at + 1]) < 0xa0;
}

// Always writes three digits, so a digit that follows in the text can't be read as part of the
// escape: 0x9b gives 2, 3, 3, and a following '2' stays separate.
void AppendOctal(std::string& out, unsigned char byte) {
  out.push_back('\\');
  out.push_back(static_cast<char>('0' + (byte >> 6)));
  out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (byte & 7)));
}

std::string Escaped(std::string_view text) {
  std::string out = "$'";
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    const std::size_t sequence = Utf8SequenceAt(text, at);
    if (IsC1ControlAt(text, at, sequence)) {
      AppendOctal(out, static_cast<unsigned char>(text[at]));
      AppendOctal(out, static_cast<unsigned char>(text[at + 1]));
      at += sequence;
      continue;
    }
    if (sequence > 1) {
      out.append(text.substr(at, sequence));
      at += sequence;
      continue;
    }
    // Only ASCII and invalid bytes get here. An invalid byte is consumed alone, so decoding
    // resumes at the very next byte.
    ++at;
    switch (c) {
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\'':
        out += "\\'";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
    }
    if (IsControl(c) || sequence == 0) {
      AppendOctal(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('\'');
  return out;
}

}  // namespace

// Requires at < text.size(), as the lead byte is read unchecked.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3f);
  }
  // Checked after decoding: e0 80 af has well-formed bytes but yields 0x2f, which fits in one
  // byte.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xd800 && code <= 0xdfff;
  if (overlong || surrogate || code > 0x10ffff) return 0;
  return length;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t sequence = Utf8SequenceAt(text, at);
    if (sequence == 0) return false;
    at += sequence;
  }
  return true;
}

bool NeedsEscaping(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t sequence = Utf8SequenceAt(text, at);
    if (sequence == 0 || IsControl(static_cast<unsigned char>(text[at])) ||
        IsC1ControlAt(text, at, sequence)) {
      return true;
    }
    at += sequence;
  }
  return false;
}

std::string QuotedForDiagnostic(std::string_view text) {
  if (NeedsEscaping(text)) return Escaped(text);
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them, since a backslash is literal
      // inside plain single quotes.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace kirvo
