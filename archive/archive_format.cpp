/*
 * Turns one listed macro into output bytes, as a text line or as a JSON object. Both records pass
 * the description through Cp437Text and so show the same characters, while JSON also carries the
 * raw bytes in base64. The helpers share no state, so their calls need no order.
 */
#include "archive/archive_format.hpp"

#include <array>
#include <cstddef>

#include "text/cp437.hpp"
#include "text/quote.hpp"

namespace kirvo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendJsonEscape(std::string& out, unsigned char c) {
  constexpr std::string_view kHex = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      return;
  }
}

std::string ShownPath(std::string_view path) {
  return NeedsEscaping(path) ? QuotedForDiagnostic(path) : std::string(path);
}

}  // namespace

std::string Cp437Text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    if (c == '\t') {
      text.push_back(c);
    } else {
      text.append(Cp437Glyph(static_cast<unsigned char>(c)));
    }
  }
  return text;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t at = 0; at < text.size();) {
    // Zero means that no valid sequence starts here. Only one byte is then skipped, so the
    // cut-short F0 9F 98 gives three replacement characters.
    const std::size_t sequence = Utf8SequenceAt(text, at);
    if (sequence == 0) {
      out.append(kReplacement);
      ++at;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[at]);
    if (sequence == 1 && (c < 0x20 || c == '"' || c == '\\')) {
      AppendJsonEscape(out, c);
    } else {
      out.append(text.substr(at, sequence));
    }
    at += sequence;
  }
  out.push_back('"');
  return out;
}

std::string Base64(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    std::array<unsigned char, 3> group{};
    for (std::size_t i = 0; i < 3 && i < left; ++i)
      group[i] = static_cast<unsigned char>(bytes[at + i]);
    // Bytes past the end stay zero from the initializer: "f" gives 0x660000, whose first two
    // six-bit values, 25 and 32, are "Zg", and padding fills the rest.
    const unsigned value = group[0] << 16 | group[1] << 8 | group[2];
    out.push_back(kBase64[value >> 18 & 63]);
    out.push_back(kBase64[value >> 12 & 63]);
    out.push_back(left > 1 ? kBase64[value >> 6 & 63] : '=');
    out.push_back(left > 2 ? kBase64[value & 63] : '=');
  }
  return out;
}

std::string TextRecord(const ArchiveRecord& record) {
  std::string line = ShownPath(record.path);
  line += ": ";
  line += Cp437Text(record.description);
  line.push_back('\n');
  return line;
}

std::string JsonRecord(const ArchiveRecord& record) {
  std::string line = "{\"path\": " + JsonString(record.path);
  // Needed because replacement characters can make two different paths read the same.
  if (!IsValidUtf8(record.path)) line += ", \"path_bytes\": \"" + Base64(record.path) + "\"";
  line += ", \"dos_name\": ";
  line += record.dos_name ? JsonString(*record.dos_name) : std::string("null");
  line += ", \"description\": " + JsonString(Cp437Text(record.description));
  // No base64 character needs a JSON escape, so plain quotes suffice.
  line += ", \"description_bytes\": \"" + Base64(record.description) + "\"}\n";
  return line;
}

}  // namespace kirvo
