// A strict reader of one JSON object whose members are strings, null or whole numbers not
// below zero (given as their digits), as the Linux listing writes them: what RFC 8259 allows and
// nothing more (no raw control byte in a string, valid escapes, surrogates in pairs, valid UTF-8).
// For fuzz targets: it returns the members, or nothing when the text is not such an object.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "text/quote.hpp"

namespace kirvo::fuzz {

// Reads JSON in one forward pass over a borrowed view: `Read` checks the UTF-8 of the whole text,
// then `ReadObject` takes the members one after another through `Take`, `ReadString` and a digit
// loop. The methods share the cursor `at_`, which never passes the end of the text and isn't moved
// back after a failure, so a false or empty result must end the whole reading. A value is kept as
// text, with an empty optional for null, so 5 and "5" look the same to the caller.
class JsonObjectReader {
 public:
  using Members = std::map<std::string, std::optional<std::string>>;

  static std::optional<Members> Read(std::string_view text) {
    // Checked once for the whole text, so `ReadString` can copy bytes from 0x80 up without looking
    // at them.
    if (!IsValidUtf8(text)) return std::nullopt;
    JsonObjectReader reader(text);
    Members members;
    if (!reader.ReadObject(members)) return std::nullopt;
    reader.SkipBlanks();
    // Blanks may follow the closing brace, but anything else, such as a second object, makes the
    // text invalid.
    if (reader.at_ != text.size()) return std::nullopt;
    return members;
  }

 private:
  explicit JsonObjectReader(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Skips blanks even when it then fails. `ReadString` skips none, so its callers do that first.
  bool Take(char c) {
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool ReadObject(Members& members) {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    do {
      std::string key;
      SkipBlanks();
      if (!ReadString(key) || !Take(':')) return false;
      SkipBlanks();
      std::optional<std::string> value;
      if (text_.substr(at_, 4) == "null") {
        at_ += 4;
      } else if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
        // No leading zero but in 0 itself, as RFC 8259 has it.
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        // 0 passes and 07 fails. A sign, fraction or exponent fails too: for 1.5 the digits stop
        // at the point, where a comma or brace must come.
        if (text_[start] == '0' && at_ - start > 1) return false;
        value.emplace(text_.substr(start, at_ - start));
      } else {
        // Engaged before reading, so that "" stays distinct from null.
        value.emplace();
        if (!ReadString(*value)) return false;
      }
      if (!members.emplace(key, value).second) return false;  // no member twice
    } while (Take(','));
    // A comma before the brace has already failed above, because a key must follow each comma.
    return Take('}');
  }

  std::optional<std::uint32_t> ReadHex4() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  // Expects a code up to 0x10FFFF that is no surrogate, which `ReadString` ensures. For example,
  // 0xE9 gives 0xC3 0xA9.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | code >> 6));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | code >> 12));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | code >> 18));
      out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  bool ReadString(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size()) {
      // Unsigned, so that bytes from 0x80 up don't turn negative and fail the control byte test
      // below.
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out.push_back(escape);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::optional<std::uint32_t> code = ReadHex4();
          // A low surrogate can't come first; it is valid only straight after a high one.
          if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) return false;
          if (*code >= 0xD800 && *code <= 0xDBFF) {
            if (text_.substr(at_, 2) != "\\u") return false;
            at_ += 2;
            const std::optional<std::uint32_t> low = ReadHex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
          }
          AppendUtf8(out, *code);
          break;
        }
        default:
          return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Standard padded base64 back to bytes; nothing when it is not that.
inline std::optional<std::string> DecodedBase64(std::string_view text) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Keeps the reads of four below within the text. Empty text passes and gives an empty string,
  // not a failure.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += 4) {
    std::uint32_t value = 0;
    int padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[at + i];
      // Padding counts only as the third or fourth character of the last group; elsewhere '='
      // fails as no digit.
      if (c == '=' && at + 4 == text.size() && i >= 2) {
        ++padding;
        value <<= 6;
        continue;
      }
      // Refuses a digit after padding, as in "TQ=A".
      if (padding != 0) return std::nullopt;
      const std::size_t digit = kDigits.find(c);
      if (digit == std::string_view::npos) return std::nullopt;
      value = value << 6 | static_cast<std::uint32_t>(digit);
    }
    // Four digits make 24 bits, and each '=' drops one byte from the end: "TQ==" gives 0x4D0000,
    // of which only 'M' is kept.
    out.push_back(static_cast<char>(value >> 16));
    if (padding < 2) out.push_back(static_cast<char>(value >> 8 & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(value & 0xFF));
  }
  return out;
}

}  // namespace kirvo::fuzz
